/*
 * Classifies a database failure by the Firebird status codes it carries. Each test is true when
 * any code in m_codes is one of its listed isc_ codes.
 */
#include "DatabaseError.h"

#include <ibase.h>

#include <algorithm>
#include <initializer_list>

namespace halvio::platform {

namespace {

// Each code is cast from long to ISC_STATUS before it is compared with the wanted list.
bool hasAnyCode(const std::vector<long>& codes, std::initializer_list<ISC_STATUS> wanted) {
    return std::any_of(codes.begin(), codes.end(), [&](long code) {
        return std::find(wanted.begin(), wanted.end(), static_cast<ISC_STATUS>(code)) != wanted.end();
    });
}

} // namespace

bool DatabaseError::isLockConflict() const {
    // Lock waits, lock timeouts, deadlocks and update conflicts all count as one lock conflict.
    return hasAnyCode(m_codes, {isc_lock_conflict, isc_lock_timeout, isc_deadlock, isc_update_conflict});
}

bool DatabaseError::isDuplicateKey() const {
    return hasAnyCode(m_codes, {isc_unique_key_violation, isc_no_dup});
}

bool DatabaseError::isConnectionLost() const {
    return hasAnyCode(m_codes, {isc_network_error, isc_net_read_err, isc_net_write_err, isc_conn_lost,
                                isc_lost_db_connection, isc_shutdown, isc_att_shutdown});
}

} // namespace halvio::platform
