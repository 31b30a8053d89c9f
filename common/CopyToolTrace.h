#pragma once
// The trace the copy tool leaves when the new updater it put in place did not come up and it put the
// previous one back. The next run of the updater logs it (in French) and deletes it.
//
// The file "maj_kliso.retour", beside maj_kliso.exe: one line of Windows-1252 text, at most
// kCopyToolTraceLimit bytes, "yyyy.mm.dd hh:nn:ss REASON" and CR LF: the local time the previous
// updater was put back, one blank, and why the new one was not kept (the copy tool's English words,
// for the technician: "exit code 3 within 5 s", "cannot be started: Exec format error").

#include "DateTime.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvio {

inline constexpr const char* kCopyToolTraceName = "maj_kliso.retour";
// What the updater reads of the file at most: the copy tool writes far less; a longer file is not
// its own, and the log only needs to show that something was left.
inline constexpr std::size_t kCopyToolTraceLimit = 1024;

struct CopyToolTrace {
    std::optional<DateTime> when; // none when the line does not start with a date and time
    std::string reason;
};

// The file's content for this time and reason; line breaks in the reason become blanks.
std::string copyToolTraceText(const DateTime& when, std::string_view reason);

// The file's content as the updater reads it: the date and time when the line starts with them, the
// rest (or the whole line) as the reason, without its line break.
CopyToolTrace parseCopyToolTrace(std::string_view text);

} // namespace halvio
