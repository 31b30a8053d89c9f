#include "Files.h"

#include "FileReplacement.h"

namespace halvio::platform {

void replaceFileAtomically(const std::string& path, std::string_view bytes,
                           const std::function<void()>& idle) {
    FileReplacement file(path);
    file.append(bytes, idle);
    file.commit(idle);
}

} // namespace halvio::platform
