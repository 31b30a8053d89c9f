/* A gds32.dll for the tests under Wine only, never shipped: a Winelib DLL whose exports have the
 * Windows client's calling convention (__stdcall on i686, __cdecl for isc_start_transaction) and call
 * the same entry points of the Linux Firebird client (libfbclient.so.2, i386, System V __cdecl).
 *
 * The Linux functions are declared here rather than through ibase.h: compiled by winegcc, ibase.h
 * takes its Windows branch and would give them the Windows convention. The types are spelled for
 * i686, where both sides agree on their sizes: a status is a 4-byte intptr_t, a handle a 4-byte
 * pointer, ISC_LONG a 4-byte long. */
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <windef.h>

typedef intptr_t Status; /* ISC_STATUS */
typedef void* Handle;    /* FB_API_HANDLE */

/* The Linux client's struct tm (glibc): the nine ints of the C standard, then two more members. The
 * Windows caller's struct tm has only the nine ints: a decode is done into this one and the nine
 * ints are copied, so that nothing is written past the caller's structure. */
struct LinuxTm {
    int fields[9];
    long gmtOffset;
    const char* zone;
};
enum { kTmFields = 9 };

/* One database of a transaction, as isc_start_multiple takes it. */
struct TransactionElement {
    Handle* database;
    int tpbLength;
    const char* tpb;
};
/* The transactions the updater starts name one database; a few more are accepted, and more than
 * this is refused with isc_bad_teb_form rather than read past what the caller passed. */
enum { kMostDatabasesPerTransaction = 16 };
static const Status kBadTebForm = 335544377; /* isc_bad_teb_form */

/* Linux side */
Status isc_attach_database(Status*, short, const char*, Handle*, short, const char*);
Status isc_detach_database(Status*, Handle*);
Status isc_start_multiple(Status*, Handle*, short, void*);
Status isc_commit_transaction(Status*, Handle*);
Status isc_rollback_transaction(Status*, Handle*);
Status isc_dsql_allocate_statement(Status*, Handle*, Handle*);
Status isc_dsql_prepare(Status*, Handle*, Handle*, unsigned short, const char*, unsigned short, void*);
Status isc_dsql_describe(Status*, Handle*, unsigned short, void*);
Status isc_dsql_describe_bind(Status*, Handle*, unsigned short, void*);
Status isc_dsql_execute(Status*, Handle*, Handle*, unsigned short, const void*);
Status isc_dsql_execute_immediate(Status*, Handle*, Handle*, unsigned short, const char*, unsigned short,
                                  const void*);
Status isc_dsql_fetch(Status*, Handle*, unsigned short, const void*);
Status isc_dsql_free_statement(Status*, Handle*, unsigned short);
Status isc_dsql_sql_info(Status*, Handle*, short, const char*, short, char*);
Status isc_open_blob2(Status*, Handle*, Handle*, Handle*, void*, unsigned short, const unsigned char*);
Status isc_create_blob2(Status*, Handle*, Handle*, Handle*, void*, short, const char*);
Status isc_get_segment(Status*, Handle*, unsigned short*, unsigned short, char*);
Status isc_put_segment(Status*, Handle*, unsigned short, const char*);
Status isc_close_blob(Status*, Handle*);
Status isc_cancel_blob(Status*, Handle*);
long isc_vax_integer(const char*, short);
void isc_decode_timestamp(const void*, void*);
void isc_decode_sql_time(const void*, void*);
void isc_decode_sql_date(const void*, void*);
long fb_interpret(char*, unsigned int, const Status**);

/* Windows side */
Status WINAPI forwardAttachDatabase(Status* status, short nameLength, const char* name, Handle* database,
                                    short dpbLength, const char* dpb) {
    return isc_attach_database(status, nameLength, name, database, dpbLength, dpb);
}

Status WINAPI forwardDetachDatabase(Status* status, Handle* database) {
    return isc_detach_database(status, database);
}

/* isc_start_transaction(status, transaction, count, then for each database: its handle's address,
 * the length of its parameter block and the block). The variable arguments cannot be passed on as
 * such: they become isc_start_multiple's array. */
Status __cdecl forwardStartTransaction(Status* status, Handle* transaction, short count, ...) {
    struct TransactionElement elements[kMostDatabasesPerTransaction];
    va_list arguments;
    int index;
    if (count < 1 || count > kMostDatabasesPerTransaction) {
        status[0] = 1;
        status[1] = kBadTebForm;
        status[2] = 0;
        return kBadTebForm;
    }
    va_start(arguments, count);
    for (index = 0; index < count; ++index) {
        elements[index].database = va_arg(arguments, Handle*);
        elements[index].tpbLength = va_arg(arguments, int); /* a short, promoted */
        elements[index].tpb = va_arg(arguments, const char*);
    }
    va_end(arguments);
    return isc_start_multiple(status, transaction, count, elements);
}

Status WINAPI forwardCommitTransaction(Status* status, Handle* transaction) {
    return isc_commit_transaction(status, transaction);
}

Status WINAPI forwardRollbackTransaction(Status* status, Handle* transaction) {
    return isc_rollback_transaction(status, transaction);
}

Status WINAPI forwardAllocateStatement(Status* status, Handle* database, Handle* statement) {
    return isc_dsql_allocate_statement(status, database, statement);
}

Status WINAPI forwardPrepare(Status* status, Handle* transaction, Handle* statement, unsigned short length,
                             const char* sql, unsigned short dialect, void* descriptor) {
    return isc_dsql_prepare(status, transaction, statement, length, sql, dialect, descriptor);
}

Status WINAPI forwardDescribe(Status* status, Handle* statement, unsigned short version, void* descriptor) {
    return isc_dsql_describe(status, statement, version, descriptor);
}

Status WINAPI forwardDescribeBind(Status* status, Handle* statement, unsigned short version, void* descriptor) {
    return isc_dsql_describe_bind(status, statement, version, descriptor);
}

Status WINAPI forwardExecute(Status* status, Handle* transaction, Handle* statement, unsigned short version,
                             const void* descriptor) {
    return isc_dsql_execute(status, transaction, statement, version, descriptor);
}

Status WINAPI forwardExecuteImmediate(Status* status, Handle* database, Handle* transaction,
                                      unsigned short length, const char* sql, unsigned short dialect,
                                      const void* descriptor) {
    return isc_dsql_execute_immediate(status, database, transaction, length, sql, dialect, descriptor);
}

Status WINAPI forwardFetch(Status* status, Handle* statement, unsigned short version, const void* descriptor) {
    return isc_dsql_fetch(status, statement, version, descriptor);
}

Status WINAPI forwardFreeStatement(Status* status, Handle* statement, unsigned short option) {
    return isc_dsql_free_statement(status, statement, option);
}

Status WINAPI forwardSqlInfo(Status* status, Handle* statement, short itemsLength, const char* items,
                             short bufferLength, char* buffer) {
    return isc_dsql_sql_info(status, statement, itemsLength, items, bufferLength, buffer);
}

Status WINAPI forwardOpenBlob(Status* status, Handle* database, Handle* transaction, Handle* blob, void* id,
                              unsigned short bpbLength, const unsigned char* bpb) {
    return isc_open_blob2(status, database, transaction, blob, id, bpbLength, bpb);
}

Status WINAPI forwardCreateBlob(Status* status, Handle* database, Handle* transaction, Handle* blob, void* id,
                                short bpbLength, const char* bpb) {
    return isc_create_blob2(status, database, transaction, blob, id, bpbLength, bpb);
}

Status WINAPI forwardGetSegment(Status* status, Handle* blob, unsigned short* got, unsigned short length,
                                char* buffer) {
    return isc_get_segment(status, blob, got, length, buffer);
}

Status WINAPI forwardPutSegment(Status* status, Handle* blob, unsigned short length, const char* buffer) {
    return isc_put_segment(status, blob, length, buffer);
}

Status WINAPI forwardCloseBlob(Status* status, Handle* blob) {
    return isc_close_blob(status, blob);
}

Status WINAPI forwardCancelBlob(Status* status, Handle* blob) {
    return isc_cancel_blob(status, blob);
}

long WINAPI forwardVaxInteger(const char* bytes, short length) {
    return isc_vax_integer(bytes, length);
}

static void copyTmFields(void* windowsTm, const struct LinuxTm* decoded) {
    memcpy(windowsTm, decoded->fields, sizeof(int) * kTmFields);
}

void WINAPI forwardDecodeTimestamp(const void* value, void* windowsTm) {
    struct LinuxTm decoded;
    memset(&decoded, 0, sizeof decoded);
    isc_decode_timestamp(value, &decoded);
    copyTmFields(windowsTm, &decoded);
}

void WINAPI forwardDecodeSqlTime(const void* value, void* windowsTm) {
    struct LinuxTm decoded;
    memset(&decoded, 0, sizeof decoded);
    isc_decode_sql_time(value, &decoded);
    copyTmFields(windowsTm, &decoded);
}

void WINAPI forwardDecodeSqlDate(const void* value, void* windowsTm) {
    struct LinuxTm decoded;
    memset(&decoded, 0, sizeof decoded);
    isc_decode_sql_date(value, &decoded);
    copyTmFields(windowsTm, &decoded);
}

long WINAPI forwardInterpret(char* buffer, unsigned int length, const Status** vector) {
    return fb_interpret(buffer, length, vector);
}
