#pragma once
// The database client library could not be used: not found by its names, not loadable (another
// processor's build, a damaged file), or lacking an entry point this layer calls. Raised by the first
// database operation of the program; callers that catch DatabaseError see it as a database failure.

#include "DatabaseError.h"

#include <string>

namespace halvio::platform {

class DatabaseClientMissing : public DatabaseError {
public:
    // reasons: what the system said for each library name tried, or the entry points missing, on one
    // line (English, for the technician; what() is the user's French text).
    explicit DatabaseClientMissing(std::string reasons);

    const std::string& reasons() const { return m_reasons; }

private:
    std::string m_reasons;
};

// What the user reads (Windows-1252), the same on every system: the clinics know the library by its
// Windows name.
std::string databaseClientMissingText();

} // namespace halvio::platform
