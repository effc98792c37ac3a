// C run-time files with UTF-16 names.
#include "platform/kernel.h"
#include "platform/kernel/errno_map.h"

FILE* _wfopen(LPCWSTR path, LPCWSTR mode)
{
    char narrowPath[4 * MAX_PATH];
    char narrowMode[16];
    if (path == nullptr || mode == nullptr || !WideToPath(path, narrowPath, sizeof narrowPath) ||
        !WideToUtf8(mode, narrowMode, sizeof narrowMode)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    FILE* file = std::fopen(narrowPath, narrowMode);
    if (file == nullptr)
        SetLastError(kernel::ErrorFromErrno(errno));
    return file;
}
