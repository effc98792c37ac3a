// SPDX-License-Identifier: GPL-3.0-or-later
// The line reader on an arbitrary byte stream cut into arbitrary reads. The first byte (modulo 16)
// says how many cut bytes follow, each the size of one chunk less 1 (cycled); the rest is the stream. A
// writer thread puts one chunk into a real pipe each time the reader has emptied it, then hangs up.
// The lines must be exactly those the line rules give (CR or LF end a line, a '$' starts it anew, a
// line of more than 127 characters is dropped whole, an unfinished one is dropped), and the reader
// must end by reporting the failed device.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gps/serial_link.h"

namespace {

constexpr std::size_t kMaxCuts = 15;

struct Input {
    std::vector<std::size_t> chunkSizes;
    const std::uint8_t* stream;
    std::size_t size;
};

Input Split(const std::uint8_t* data, std::size_t size)
{
    Input in{{}, data, size};
    if (size == 0)
        return in;
    std::size_t cuts = data[0] % (kMaxCuts + 1);
    if (cuts > size - 1)
        cuts = size - 1;
    for (std::size_t i = 0; i < cuts; ++i)
        in.chunkSizes.push_back(1 + std::size_t{data[1 + i]});
    in.stream = data + 1 + cuts;
    in.size = size - 1 - cuts;
    if (in.chunkSizes.empty())
        in.chunkSizes.push_back(in.size == 0 ? 1 : in.size);
    return in;
}

// The lines the reader must deliver, each as the bytes in front of its terminator.
std::vector<std::string> ExpectedLines(const std::uint8_t* stream, std::size_t size)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < size; ++i) {
        const char byte = static_cast<char>(stream[i]);
        if (byte == '\r' || byte == '\n') {
            if (!line.empty() && line.size() < GpsLineCapacity)
                lines.push_back(line);
            line.clear();
            continue;
        }
        if (byte == '$')
            line.clear();
        line += byte;
    }
    return lines;
}

std::size_t Pending(int fd)
{
    int pending = 0;
    return ioctl(fd, FIONREAD, &pending) == 0 ? static_cast<std::size_t>(pending) : 0;
}

void Feed(int fd, const Input& in)
{
    std::size_t sent = 0;
    for (std::size_t i = 0; sent < in.size; ++i) {
        std::size_t chunk = in.chunkSizes[i % in.chunkSizes.size()];
        if (chunk > in.size - sent)
            chunk = in.size - sent;
        // One chunk per wait: the next goes in only once the reader has taken everything before it.
        while (Pending(fd) > 0)
            std::this_thread::yield();
        for (std::size_t done = 0; done < chunk;) {
            const ssize_t n = write(fd, in.stream + sent + done, chunk - done);
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
        sent += chunk;
    }
    close(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Input in = Split(data, size);
    const std::vector<std::string> expected = ExpectedLines(in.stream, in.size);

    int ends[2];
    FUZZ_CHECK(pipe2(ends, O_CLOEXEC) == 0);
    const std::u16string path = fuzz::Wide("/proc/self/fd/" + std::to_string(ends[0]));
    HANDLE port = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    close(ends[0]);
    FUZZ_CHECK(port != INVALID_HANDLE_VALUE);
    // The read time-outs OpenGpsPort sets; a pipe takes no serial settings.
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, ReadWaitMs, 0, 0};
    FUZZ_CHECK(SetCommTimeouts(port, &timeouts));

    // Each input gets a reader of its own, as each run of the reader thread does.
    LineReader reader{};
    std::thread writer(Feed, ends[1], in);

    std::size_t delivered = 0;
    for (LineRead read; (read = ReadGpsLine(&reader, port)) != LineRead::Failed;) {
        if (read == LineRead::NoLine)
            continue;
        FUZZ_CHECK(delivered < expected.size());
        const std::string& want = expected[delivered++];
        FUZZ_CHECK(std::memchr(reader.line, '\0', GpsLineCapacity) != nullptr);
        // A NUL byte inside a line ends it for whoever reads the text.
        FUZZ_CHECK(std::string_view(reader.line) == std::string_view(want.c_str()));
    }
    writer.join();
    FUZZ_CHECK(delivered == expected.size());
    FUZZ_CHECK(reader.ReadIndex >= reader.ReadCount);
    CloseHandle(port);
    return 0;
}
