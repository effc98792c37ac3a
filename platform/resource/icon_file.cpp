// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/resource/icon_file.h"

#include "platform/resource/le_bytes.h"
#include "platform/resource_extensions.h"

namespace {

// An icon group is a 6-byte directory head and 14-byte entries that name RT_ICON images by id; an
// .ico file has the same head and 16-byte entries that give the images' offsets instead.
constexpr std::size_t kDirHead = 6;
constexpr std::size_t kGroupEntry = 14;
constexpr std::size_t kFileEntry = 16;

struct Image {
    const BYTE* data;
    std::size_t size;
};

bool BuildIconFile(HINSTANCE instance, LPCWSTR group, std::vector<BYTE>& ico)
{
    const BYTE* dir = nullptr;
    std::size_t size = 0;
    if (!platform::GetResourceBytes(instance, group, RT_GROUP_ICON, &dir, &size) || size < kDirHead || LeWord(dir) != 0 || LeWord(dir + 2) != 1)
        return false;
    WORD count = LeWord(dir + 4);
    if (count == 0 || (size - kDirHead) / kGroupEntry < count)
        return false;

    std::vector<Image> images;
    for (WORD i = 0; i < count; ++i) {
        WORD id = LeWord(dir + kDirHead + i * kGroupEntry + 12);
        Image image{};
        if (!platform::GetResourceBytes(instance, MAKEINTRESOURCEW(id), RT_ICON, &image.data, &image.size))
            return false;
        images.push_back(image);
    }

    PutLeWord(ico, 0);
    PutLeWord(ico, 1);
    PutLeWord(ico, count);
    DWORD offset = static_cast<DWORD>(kDirHead + kFileEntry * count);
    for (WORD i = 0; i < count; ++i) {
        const BYTE* e = dir + kDirHead + i * kGroupEntry;
        // Width, height, colours, reserved, planes and bit count as the group gives them.
        ico.insert(ico.end(), e, e + 8);
        PutLeDword(ico, images[i].size);
        PutLeDword(ico, offset);
        offset += images[i].size;
    }
    for (const Image& image : images)
        ico.insert(ico.end(), image.data, image.data + image.size);
    return true;
}

}  // namespace

bool IconFileFromGroup(HINSTANCE instance, LPCWSTR group, std::vector<BYTE>& ico)
{
    ico.clear();
    if (BuildIconFile(instance, group, ico))
        return true;
    ico.clear();
    return false;
}
