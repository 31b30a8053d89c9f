/*
 * Builds the error raised when the client library is missing: the fixed French text becomes
 * what(), and the technician's reasons are kept separately.
 */
#include "DatabaseClientMissing.h"

#include "Windows1252.h"

#include <utility>

namespace halvio::platform {

DatabaseClientMissing::DatabaseClientMissing(std::string reasons)
    : DatabaseError(databaseClientMissingText()), m_reasons(std::move(reasons)) {}

std::string databaseClientMissingText() {
    return fr("DLL InterBase gds32.dll non trouvée dans le chemin. Veuillez installer InterBase pour "
              "utiliser cette fonctionnalité.");
}

} // namespace halvio::platform
