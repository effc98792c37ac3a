// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/resource.h"

#include <list>
#include <mutex>
#include <vector>

#include "platform/resource/le_bytes.h"
#include "platform/resource/loaded_images.h"
#include "platform/resource/res_image.h"
#include "platform/resource/resource_language.h"
#include "platform/resource_extensions.h"

namespace {

// One image: its bytes parsed once into a table. The program's own image is the one it handed over
// at start-up; images loaded later keep a copy of their bytes and live until the process ends.
struct Image {
    std::vector<BYTE> copy;  // a loaded image's own bytes, which its entries point into
    // The address of an entry serves as its HRSRC, so the table must not change once handles to it
    // are out.
    std::vector<ResEntry> table;
};

// Guards loadedImages only. programImage is used without it, so it has to be set before other
// threads look resources up.
std::mutex imagesLock;
Image programImage;
// A list, because an image's address is its HINSTANCE and must stay the same as more images are
// added.
std::list<Image> loadedImages;

HINSTANCE InstanceOf(const Image& image)
{
    return reinterpret_cast<HINSTANCE>(const_cast<Image*>(&image));
}

// The image behind an instance; null for a handle that names none.
const Image* ImageOf(HINSTANCE instance)
{
    if (instance == nullptr || instance == InstanceOf(programImage))
        return &programImage;
    std::lock_guard<std::mutex> hold(imagesLock);
    // The handle is only compared with known addresses, not dereferenced, so a foreign value ends
    // in null.
    for (const Image& image : loadedImages)
        if (InstanceOf(image) == instance)
            return &image;
    return nullptr;
}

// Only a handle that FindResourceW gave out reaches the image.
const ResEntry* Known(HINSTANCE instance, HRSRC resource)
{
    const Image* image = ImageOf(instance);
    if (!image)
        return nullptr;
    for (const ResEntry& e : image->table)
        if (reinterpret_cast<HRSRC>(const_cast<ResEntry*>(&e)) == resource)
            return &e;
    return nullptr;
}

// Compares integers, since ordering pointers into different arrays is unspecified. The range is
// half-open, so an entry of size 0 holds no address.
const ResEntry* EntryHolding(const Image& image, std::uintptr_t at)
{
    for (const ResEntry& e : image.table) {
        const auto start = reinterpret_cast<std::uintptr_t>(e.data);
        if (at >= start && at < start + e.size)
            return &e;
    }
    return nullptr;
}

}  // namespace

bool platform::SetProgramResourceImage(const BYTE* image, std::size_t size)
{
    std::vector<ResEntry> table;
    // Parsed into a local table first, so a bad image leaves the current one in place. The bytes
    // are not copied and must stay valid as long as the table is used.
    if (!ParseResImage(image, size, table))
        return false;
    programImage.table = std::move(table);
    return true;
}

HINSTANCE platform::LoadResourceImage(const BYTE* image, std::size_t size)
{
    std::lock_guard<std::mutex> hold(imagesLock);
    Image& loaded = loadedImages.emplace_back();
    // The copy comes before the parse so that the entries point into the image's own bytes and the
    // caller may free its buffer. Bytes that do not parse leave an empty table, in which lookups
    // fail.
    loaded.copy.assign(image, image + size);
    ParseResImage(loaded.copy.data(), loaded.copy.size(), loaded.table);
    return InstanceOf(loaded);
}

std::size_t ResourceBytesFrom(const void* at)
{
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    const ResEntry* e = EntryHolding(programImage, address);
    if (!e) {
        std::lock_guard<std::mutex> hold(imagesLock);
        for (const Image& image : loadedImages)
            if ((e = EntryHolding(image, address)) != nullptr)
                break;
    }
    // For a resource of 100 bytes and an address 18 bytes in, this gives 82. The entry may be used
    // after the lock is gone because loaded images are not removed.
    return e ? reinterpret_cast<std::uintptr_t>(e->data) + e->size - address : 0;
}

HINSTANCE GetModuleHandleW(LPCWSTR name)
{
    if (name == nullptr)
        return InstanceOf(programImage);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HRSRC FindResourceW(HINSTANCE instance, LPCWSTR name, LPCWSTR type)
{
    const Image* image = ImageOf(instance);
    if (!image) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DWORD error = ERROR_RESOURCE_DATA_NOT_FOUND;
    const ResEntry* e = FindResEntry(image->table, name, type, UserResourceLanguage(), &error);
    if (!e) {
        SetLastError(error);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<ResEntry*>(e));
}

HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource)
{
    // The instance must be the one the resource was found in, as only that image's table is
    // searched.
    const ResEntry* e = Known(instance, resource);
    if (!e) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // The image is read-only; callers only read through the pointer.
    return const_cast<BYTE*>(e->data);
}

LPVOID LockResource(HGLOBAL data)
{
    // The bytes are already in memory, so there is nothing to pin or to release later.
    return data;
}

DWORD SizeofResource(HINSTANCE instance, HRSRC resource)
{
    const ResEntry* e = Known(instance, resource);
    // An empty resource also has size 0; only the failure sets the last error.
    if (!e) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    return e->size;
}

bool platform::GetResourceBytes(HINSTANCE instance, LPCWSTR name, LPCWSTR type, const BYTE** bytes, std::size_t* size)
{
    const HRSRC resource = FindResourceW(instance, name, type);
    if (resource == nullptr)
        return false;
    *bytes = static_cast<const BYTE*>(LockResource(LoadResource(instance, resource)));
    *size = SizeofResource(instance, resource);
    return *bytes != nullptr;
}

LPCDLGTEMPLATEW platform::LoadDialogTemplate(HINSTANCE instance, LPCWSTR name)
{
    const BYTE* bytes = nullptr;
    std::size_t size = 0;
    // The size is dropped here; ResourceBytesFrom can find it again from the returned pointer.
    return platform::GetResourceBytes(instance, name, RT_DIALOG, &bytes, &size) ? reinterpret_cast<LPCDLGTEMPLATEW>(bytes)
                                                                      : nullptr;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int cch)
{
    if (buffer == nullptr || cch < 1)
        return 0;
    // Done before the lookup, so the later failures leave an empty string in the buffer.
    buffer[0] = 0;
    // The block number passes through a cast to WORD. This limit keeps it at 4096 or less; without
    // it, id 0x100000 would wrap to block 1.
    if (id > 0xFFFF) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // Strings live in blocks of 16, block n holding ids 16 * (n - 1) to 16 * n - 1, each a length
    // word and that many units.
    const BYTE* p = nullptr;
    std::size_t left = 0;
    // Id 37 is in block 37 / 16 + 1 = 3 at index 37 % 16 = 5, so the loop steps over five strings
    // first.
    if (!platform::GetResourceBytes(instance, MAKEINTRESOURCEW(id / 16 + 1), RT_STRING, &p, &left))
        return 0;
    for (UINT i = 0;; ++i) {
        if (left < 2)
            return 0;
        std::size_t length = LeWord(p);
        p += 2;
        left -= 2;
        // Halving left, rather than doubling length, counts whole units; passing this test keeps
        // the subtraction at the end of the loop from wrapping.
        if (left / 2 < length)
            return 0;
        if (i == id % 16) {
            std::size_t room = static_cast<std::size_t>(cch) - 1;
            std::size_t n = length < room ? length : room;
            for (std::size_t k = 0; k < n; ++k)
                buffer[k] = static_cast<WCHAR>(LeWord(p + 2 * k));
            buffer[n] = 0;
            // Returns the units copied, not the full length: 10 units into a cch of 5 give 4.
            return static_cast<int>(n);
        }
        p += 2 * length;
        left -= 2 * length;
    }
}
