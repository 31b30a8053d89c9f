#pragma once
// The entry points of the client library that this folder calls, looked up once, at the first
// database operation, in the library found by name (FirebirdClientLoader.h). Each member has the type
// ibase.h gives the function, calling convention included (__stdcall on 32-bit Windows, __cdecl for
// isc_start_transaction's variable arguments). Included by this folder's sources only.

#include <ibase.h>

namespace halvio::platform {

// Every entry point the folder calls, by its exported name. A name missing from the library makes the
// library unusable as a whole: it is checked once, before any is called.
#define HALVIO_FB_ENTRY_POINTS(X)                                                                            \
    X(isc_attach_database)                                                                                   \
    X(isc_detach_database)                                                                                   \
    X(isc_start_transaction)                                                                                 \
    X(isc_commit_transaction)                                                                                \
    X(isc_rollback_transaction)                                                                              \
    X(isc_dsql_allocate_statement)                                                                           \
    X(isc_dsql_prepare)                                                                                      \
    X(isc_dsql_describe)                                                                                     \
    X(isc_dsql_describe_bind)                                                                                \
    X(isc_dsql_execute)                                                                                      \
    X(isc_dsql_execute_immediate)                                                                            \
    X(isc_dsql_fetch)                                                                                        \
    X(isc_dsql_free_statement)                                                                               \
    X(isc_dsql_sql_info)                                                                                     \
    X(isc_open_blob2)                                                                                        \
    X(isc_create_blob2)                                                                                      \
    X(isc_get_segment)                                                                                       \
    X(isc_put_segment)                                                                                       \
    X(isc_close_blob)                                                                                        \
    X(isc_cancel_blob)                                                                                       \
    X(isc_vax_integer)                                                                                       \
    X(isc_decode_timestamp)                                                                                  \
    X(isc_decode_sql_time)                                                                                   \
    X(isc_decode_sql_date)                                                                                   \
    X(fb_interpret)

struct FbClientLibrary {
#define HALVIO_FB_MEMBER(name) decltype(&::name) name = nullptr;
    HALVIO_FB_ENTRY_POINTS(HALVIO_FB_MEMBER)
#undef HALVIO_FB_MEMBER
};

// The entry points, every one set. Loaded by the first call, whichever thread makes it (the window's
// or the installation lock's keeper); later calls return the same table. Throws DatabaseClientMissing
// when the library is not found or lacks an entry point; the next call then looks again.
const FbClientLibrary& fbClient();

} // namespace halvio::platform
