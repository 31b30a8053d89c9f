#pragma once
// The temporaries that file replacements (FileReplacement.h) leave behind when they never end: a
// crash, a power cut, or a run stopped at once by "Abandonner" while a package arrived. Each is
// named "." + the target's file name + "." + six letters or digits.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace halvio::platform {

// Whether a file name (without its folder) has the form of a replacement's temporary.
bool isReplacementTemporaryName(std::string_view fileName);

// Deletes the files of `folder` (not its subfolders) whose names are those of replacement
// temporaries and returns their names, in no particular order. Only for a folder that the caller
// alone replaces files in, before it starts any replacement there: a replacement under way would
// lose its temporary. A file that cannot be deleted, or a folder that cannot be read, is passed
// over; never throws.
std::vector<std::string> removeReplacementTemporaries(const std::string& folder) noexcept;

// Deletes the plain files of `folder` (not its subfolders) whose names `chosen` accepts, and returns
// their names, in no particular order; what cannot be deleted or read is passed over, as above.
std::vector<std::string>
removeFilesNamed(const std::string& folder,
                 const std::function<bool(const std::string& fileName)>& chosen) noexcept;

} // namespace halvio::platform
