/*
 * Writes and reads blobs through the client library in segments. BlobHandle owns one open blob:
 * one constructor creates a new blob for writing, the other opens an existing id for reading, and
 * its destructor cancels or closes whatever close() did not finish, ignoring errors. Because of
 * this, a check that throws midway never leaves a blob handle open.
 */
#include "FbBlob.h"

#include "FbClientLibrary.h"
#include "FbStatus.h"

#include <algorithm>
#include <vector>

namespace halvio::platform {

namespace {

// Segments of at most this many bytes: the client's segment length is an unsigned short.
constexpr unsigned short kBlobSegment = 32768;

} // namespace

BlobHandle::BlobHandle(isc_db_handle* database, isc_tr_handle* transaction) : m_writing(true) {
    ISC_STATUS_ARRAY status;
    fbClient().isc_create_blob2(status, database, transaction, &m_handle, &m_id, 0, nullptr);
    check(status);
}

BlobHandle::BlobHandle(isc_db_handle* database, isc_tr_handle* transaction, ISC_QUAD id)
    : m_id(id), m_writing(false) {
    ISC_STATUS_ARRAY status;
    fbClient().isc_open_blob2(status, database, transaction, &m_handle, &m_id, 0, nullptr);
    check(status);
}

BlobHandle::~BlobHandle() {
    if (m_handle == 0)
        return;
    ISC_STATUS_ARRAY ignored;
    // A write that never reached close() is cancelled rather than closed, so bytes put before a
    // failure are not kept as a blob.
    if (m_writing)
        fbClient().isc_cancel_blob(ignored, &m_handle);
    else
        fbClient().isc_close_blob(ignored, &m_handle);
}

void BlobHandle::close() {
    ISC_STATUS_ARRAY status;
    fbClient().isc_close_blob(status, &m_handle);
    check(status);
    // Only a successful close clears the handle; if check throws, the destructor still sees it and
    // cancels or closes it.
    m_handle = 0;
}

ISC_QUAD writeBlob(isc_db_handle* database, isc_tr_handle* transaction, std::string_view bytes) {
    BlobHandle blob(database, transaction);
    ISC_STATUS_ARRAY status;
    size_t offset = 0;
    while (offset < bytes.size()) {
        // Pieces are at most kBlobSegment bytes: 70000 bytes go as 32768, 32768 and 4464.
        const auto piece = static_cast<unsigned short>(std::min<size_t>(kBlobSegment, bytes.size() - offset));
        fbClient().isc_put_segment(status, blob.get(), piece, bytes.data() + offset);
        check(status);
        offset += piece;
    }
    blob.close();
    return blob.id();
}

std::string readBlob(isc_db_handle* database, isc_tr_handle* transaction, ISC_QUAD id) {
    BlobHandle blob(database, transaction, id);
    ISC_STATUS_ARRAY status;
    std::string bytes;
    std::vector<char> segment(kBlobSegment);
    while (true) {
        unsigned short length = 0;
        const ISC_STATUS result = fbClient().isc_get_segment(
            status, blob.get(), &length, static_cast<unsigned short>(segment.size()), segment.data());
        if (result == isc_segstr_eof)
            break;
        // isc_segment means the buffer filled before the segment ended; its bytes are kept and the
        // next call returns the rest.
        if (result != 0 && result != isc_segment)
            throw errorFrom(status);
        bytes.append(segment.data(), length);
    }
    return bytes;
}

} // namespace halvio::platform
