/*
 * Prepares, runs and reads DSQL statements on an attachment within one transaction. prepare
 * allocates a handle, describes the columns (laying out a buffer for each), describes the
 * parameters and reads the statement type. Parameters are then set by index and bound anew at each
 * execute. For a select, execute opens a cursor that fetch reads one row at a time, and the
 * accessors decode the current row from its buffers. Calls that may take long go through the
 * attachment's idle calls. A cursor is tied to the transaction's generation at execute, so it
 * counts as closed once that transaction ends.
 */
#include "FbStatement.h"

#include "FbBlob.h"
#include "FbClientLibrary.h"
#include "FbHandles.h"
#include "FbStatus.h"
#include "FbValues.h"
#include "Fonction.h"

#include <algorithm>
#include <cstring>

namespace halvio::platform {

namespace {

// A blob parameter from this size on makes its statement one that may take long (a package's file
// recorded whole); smaller ones are written in a few milliseconds.
constexpr size_t kLongBlobBytes = 1u << 20;

// The columns a prepare describes at once; a select of more is described again with room for all.
constexpr int kColumnsDescribedFirst = 8;

// What isc_dsql_fetch returns once the cursor has given its last row (SQLCODE 100), not an error.
constexpr ISC_STATUS kNoMoreRows = 100;

using Parameter = FbStatement::Impl::Parameter;

// Points the input descriptor at the parameters' values; blob parameters are written first, their
// ids kept in blobIds. Both vectors hold one element per parameter and outlive the execute.
void bindParameters(FbStatement::Impl& statement, isc_db_handle* db, isc_tr_handle* tr,
                    std::vector<ISC_QUAD>& blobIds, std::vector<short>& indicators) {
    XSQLDA* input = statement.input.get();
    for (size_t i = 0; i < statement.parameters.size(); ++i) {
        Parameter& parameter = statement.parameters[i];
        XSQLVAR& var = input->sqlvar[i];
        var.sqlind = &indicators[i];
        switch (parameter.kind) {
        case Parameter::Kind::Unset:
        case Parameter::Kind::Null:
            // Unset is sent as null, like Null: the low bit of sqltype makes the variable nullable
            // so that the -1 indicator is read.
            var.sqltype = static_cast<ISC_SHORT>(var.sqltype | 1);
            indicators[i] = -1;
            break;
        case Parameter::Kind::Text:
            // Whatever type the parameter was described with, the value goes as nullable fixed
            // text the length of its own copy.
            var.sqltype = SQL_TEXT + 1;
            var.sqllen = static_cast<ISC_SHORT>(parameter.bytes.size());
            var.sqldata = parameter.bytes.data();
            break;
        case Parameter::Kind::Blob:
            // The blob is written in the transaction before the execute; the descriptor points at
            // its id in blobIds, which must live until isc_dsql_execute returns.
            blobIds[i] = writeBlob(db, tr, parameter.blob);
            var.sqltype = SQL_BLOB + 1;
            var.sqldata = reinterpret_cast<ISC_SCHAR*>(&blobIds[i]);
            break;
        }
    }
}

// Gives every column of a row room in buffers (a VARCHAR carries its 2-byte length in front) and a
// null indicator; text blobs become VARCHAR columns when they come inline.
void layOutRow(XSQLDA& output, bool textBlobsInline, std::vector<std::vector<char>>& buffers,
               std::vector<short>& indicators) {
    buffers.assign(static_cast<size_t>(output.sqld), {});
    indicators.assign(static_cast<size_t>(output.sqld), 0);
    for (int i = 0; i < output.sqld; ++i) {
        XSQLVAR& var = output.sqlvar[i];
        // A text blob (subtype 1) becomes a VARCHAR of kInlineTextBlobLength, keeping its nullable
        // bit, so its text arrives in the row itself.
        if (textBlobsInline && (var.sqltype & ~1) == SQL_BLOB && var.sqlsubtype == 1) {
            var.sqltype = static_cast<ISC_SHORT>(SQL_VARYING | (var.sqltype & 1));
            var.sqllen = FbStatement::kInlineTextBlobLength;
        }
        size_t size = static_cast<size_t>(var.sqllen);
        // A VARCHAR(20) gets 22 bytes: 20 for the text and 2 for its length in front.
        if ((var.sqltype & ~1) == SQL_VARYING)
            size += 2;
        // At least one byte, so that sqldata points at real storage even for a zero-length column.
        buffers[i].assign(std::max<size_t>(size, 1), 0);
        var.sqldata = buffers[i].data();
        var.sqlind = &indicators[i];
        var.sqltype |= 1; // ask for null indicators on every column
    }
}

} // namespace

// A count of 0 still gets room for one variable; calloc leaves every variable zeroed, and sqld is
// filled in by the server.
XsqldaPtr makeXsqlda(int count) {
    const int n = std::max(count, 1);
    auto* da = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
    if (da == nullptr)
        throw DatabaseError("Out of memory for the description of " + std::to_string(n) + " columns");
    da->version = SQLDA_VERSION1;
    da->sqln = static_cast<ISC_SHORT>(n);
    return XsqldaPtr(da);
}

// ---------------------------------------------------------------------------------------------
FbStatement::FbStatement(FbAttachment& attachment, FbTransaction& transaction)
    : m_attachment(attachment), m_transaction(transaction), m_impl(std::make_unique<Impl>()) {
    // Registration lets the attachment's detach release this statement before the handle goes.
    m_attachment.m_impl->statements.insert(this);
}

FbStatement::~FbStatement() {
    release();
    m_attachment.m_impl->statements.erase(this);
}

void FbStatement::release() {
    if (m_impl->handle != 0) {
        ISC_STATUS_ARRAY status;
        // When the attachment is no longer attached, nothing is freed on the server; the handle is
        // only forgotten.
        if (m_attachment.isAttached())
            fbClient().isc_dsql_free_statement(status, &m_impl->handle, DSQL_drop);
        m_impl->handle = 0;
    }
    m_impl->cursorOpen = false;
    m_impl->rowCurrent = false;
    m_impl->firstFetchPending = false;
    m_impl->output.reset();
    m_impl->input.reset();
    m_impl->outputBuffers.clear();
    m_impl->outputIndicators.clear();
    m_impl->parameters.clear();
}

void FbStatement::prepare(const std::string& sql) {
    // Any earlier statement is released first, so a failed prepare leaves this one unprepared.
    release();
    if (!m_attachment.isAttached())
        throw DatabaseError("Database not open");
    if (!m_transaction.isActive())
        throw DatabaseError("Transaction is not active");
    ISC_STATUS_ARRAY status;
    isc_stmt_handle handle = 0;
    fbClient().isc_dsql_allocate_statement(status, &m_attachment.m_impl->handle, &handle);
    check(status);
    m_impl->handle = handle;
    // describeOutput does the prepare; describeInput and readStatementType need the prepared
    // handle, so they must come after it.
    describeOutput(sql);
    describeInput();
    readStatementType();
}

void FbStatement::describeOutput(const std::string& sql) {
    ISC_STATUS_ARRAY status;
    auto output = makeXsqlda(kColumnsDescribedFirst);
    fbClient().isc_dsql_prepare(status, &m_transaction.m_impl->handle, &m_impl->handle, 0, sql.c_str(),
                                kSqlDialect, output.get());
    if (failed(status)) {
        DatabaseError error = errorFrom(status);
        // The error is taken from status first; then the handle just allocated is dropped, leaving
        // the statement unprepared.
        release();
        throw error;
    }
    // A select of 12 columns reports sqld 12 against sqln 8, so it is described again into room
    // for 12.
    if (output->sqld > output->sqln) {
        const int count = output->sqld;
        output = makeXsqlda(count);
        fbClient().isc_dsql_describe(status, &m_impl->handle, 1, output.get());
        check(status);
    }
    output->sqln = std::max<ISC_SHORT>(output->sqld, 1);
    // m_textBlobsInline is read only here, so a change to it takes effect at the next prepare.
    layOutRow(*output, m_textBlobsInline, m_impl->outputBuffers, m_impl->outputIndicators);
    m_impl->output = std::move(output);
}

void FbStatement::describeInput() {
    ISC_STATUS_ARRAY status;
    auto input = makeXsqlda(1);
    fbClient().isc_dsql_describe_bind(status, &m_impl->handle, 1, input.get());
    check(status);
    if (input->sqld > input->sqln) {
        const int count = input->sqld;
        input = makeXsqlda(count);
        fbClient().isc_dsql_describe_bind(status, &m_impl->handle, 1, input.get());
        check(status);
    }
    // Every parameter starts as Unset, which bindParameters sends as null unless a setter is
    // called.
    m_impl->parameters.assign(static_cast<size_t>(input->sqld), {});
    m_impl->input = std::move(input);
}

void FbStatement::readStatementType() {
    ISC_STATUS_ARRAY status;
    // The reply holds the item byte, a 2-byte little-endian length, then the value;
    // isc_vax_integer reads both. statementType is left unchanged when the reply starts with
    // anything else.
    char info[] = {isc_info_sql_stmt_type};
    char result[16] = {};
    fbClient().isc_dsql_sql_info(status, &m_impl->handle, sizeof info, info, sizeof result, result);
    check(status);
    if (result[0] == isc_info_sql_stmt_type) {
        const short length = static_cast<short>(fbClient().isc_vax_integer(result + 1, 2));
        m_impl->statementType = static_cast<int>(fbClient().isc_vax_integer(result + 3, length));
    }
}

size_t FbStatement::parameterCount() const {
    return m_impl->parameters.size();
}

void FbStatement::setBlobParameter(size_t index, std::string_view bytes) {
    // at() throws std::out_of_range for an index not below parameterCount().
    auto& parameter = m_impl->parameters.at(index);
    parameter.kind = Parameter::Kind::Blob;
    // Only a view is kept, so the caller's bytes must stay alive until execute has run.
    parameter.blob = bytes;
}

void FbStatement::setTextParameter(size_t index, std::string_view bytes) {
    auto& parameter = m_impl->parameters.at(index);
    parameter.kind = Parameter::Kind::Text;
    // A text parameter is copied, so the caller's buffer may go at once.
    parameter.bytes.assign(bytes);
}

void FbStatement::setNullParameter(size_t index) {
    auto& parameter = m_impl->parameters.at(index);
    parameter.kind = Parameter::Kind::Null;
    parameter.bytes.clear();
}

void FbStatement::execute() {
    if (m_impl->handle == 0)
        throw DatabaseError("Statement not prepared");
    if (!m_transaction.isActive())
        throw DatabaseError("Transaction is not active");
    // Running a statement again first closes the cursor of its previous run.
    closeCursor();

    // Decided on the calling thread, before the call may move to a worker thread.
    const bool mayTakeLong = mayTakeLongToExecute();
    const auto call = [this] {
        // Made inside the call so they live across isc_dsql_execute and the blob writes run on the
        // same thread as the execute.
        std::vector<ISC_QUAD> blobIds(m_impl->parameters.size());
        std::vector<short> indicators(m_impl->parameters.size(), 0);
        bindParameters(*m_impl, &m_attachment.m_impl->handle, &m_transaction.m_impl->handle, blobIds,
                       indicators);
        ISC_STATUS_ARRAY status;
        fbClient().isc_dsql_execute(status, &m_transaction.m_impl->handle, &m_impl->handle, kSqlDialect,
                                    m_impl->parameters.empty() ? nullptr : m_impl->input.get());
        check(status);
    };
    m_attachment.m_impl->idle.call(mayTakeLong, call);
    if (isSelect()) {
        m_impl->cursorOpen = true;
        m_impl->rowCurrent = false;
        // A select is never an insert, so mayTakeLong is always true here and its first fetch goes
        // by the long path too.
        m_impl->firstFetchPending = mayTakeLong;
        m_impl->cursorGeneration = m_transaction.generation();
    }
}

void FbStatement::executeSingleRowImmediate(const std::string& sql) {
    if (!m_attachment.isAttached())
        throw DatabaseError("Database not open");
    if (!m_transaction.isActive())
        throw DatabaseError("Transaction is not active");
    // The release comes after the checks, so a refused call keeps the prepared statement; a run
    // one leaves it unprepared.
    release();
    m_attachment.m_impl->idle.callShort([this, &sql] {
        ISC_STATUS_ARRAY status;
        fbClient().isc_dsql_execute_immediate(status, &m_attachment.m_impl->handle,
                                              &m_transaction.m_impl->handle, 0, sql.c_str(), kSqlDialect,
                                              nullptr);
        check(status);
    });
}

// An insert of values is one row: handing it to another thread would cost more than it saves, and a
// script or a copy runs thousands of them. Anything else can touch a whole table.
bool FbStatement::mayTakeLongToExecute() const {
    // Only an insert counts as short, and only while none of its blobs reaches kLongBlobBytes (1
    // MiB): a 2 MiB blob makes it long, a 500 KB one does not.
    if (m_impl->statementType != isc_info_sql_stmt_insert)
        return true;
    for (const auto& parameter : m_impl->parameters)
        if (parameter.kind == Parameter::Kind::Blob && parameter.blob.size() >= kLongBlobBytes)
            return true;
    return false;
}

bool FbStatement::isSelect() const {
    return m_impl->statementType == isc_info_sql_stmt_select ||
           m_impl->statementType == isc_info_sql_stmt_select_for_upd;
}

bool FbStatement::hasOpenCursor() const {
    // cursorOpen alone is not enough: once the transaction has ended or started again, the
    // generation differs and the cursor is gone.
    return m_impl->cursorOpen && m_impl->cursorGeneration == m_transaction.generation() &&
           m_transaction.isActive();
}

bool FbStatement::fetch() {
    if (!hasOpenCursor())
        throw DatabaseError("Cursor is not open");
    ISC_STATUS_ARRAY status;
    ISC_STATUS result = 0;
    const auto call = [&] {
        result = fbClient().isc_dsql_fetch(status, &m_impl->handle, kSqlDialect, m_impl->output.get());
    };
    const bool first = m_impl->firstFetchPending;
    // The flag is cleared before the call, so every later fetch is short even if this one throws.
    m_impl->firstFetchPending = false;
    m_attachment.m_impl->idle.call(first, call);
    // SQLCODE 100 is the end of the rows, not an error: status is not checked, and the cursor is
    // closed.
    if (result == kNoMoreRows) {
        m_impl->rowCurrent = false;
        closeCursor();
        return false;
    }
    check(status);
    m_impl->rowCurrent = true;
    return true;
}

void FbStatement::closeCursor() {
    // The server is asked to close only a cursor of the live transaction; one whose transaction
    // ended went with it.
    if (m_impl->cursorOpen && hasOpenCursor()) {
        ISC_STATUS_ARRAY status;
        fbClient().isc_dsql_free_statement(status, &m_impl->handle, DSQL_close);
    }
    m_impl->cursorOpen = false;
}

// ---------------------------------------------------------------------------------------------
size_t FbStatement::columnCount() const {
    // 0 before a prepare and after a release.
    return m_impl->output ? static_cast<size_t>(m_impl->output->sqld) : 0;
}

std::string FbStatement::columnName(size_t index) const {
    // The index is not checked here; it must be below columnCount().
    return columnNameOf(m_impl->output->sqlvar[index]);
}

ColumnKind FbStatement::columnKind(size_t index) const {
    return columnKindOf(m_impl->output->sqlvar[index]);
}

int FbStatement::columnLength(size_t index) const {
    // For a text blob laid out inline, this is kInlineTextBlobLength.
    return m_impl->output->sqlvar[index].sqllen;
}

std::optional<size_t> FbStatement::findColumn(std::string_view name) const {
    for (size_t i = 0; i < columnCount(); ++i) {
        // The first column whose name matches, ignoring ASCII case, wins.
        if (equalsIgnoringAsciiCase(columnName(i), name))
            return i;
    }
    return std::nullopt;
}

void FbStatement::checkRow(size_t index) const {
    if (!m_impl->rowCurrent)
        throw DatabaseError("No current row");
    if (index >= columnCount())
        throw DatabaseError("Column index out of range");
}

bool FbStatement::isNull(size_t index) const {
    checkRow(index);
    // A negative indicator marks a null.
    return m_impl->outputIndicators[index] < 0;
}

std::string FbStatement::asText(size_t index) const {
    // A null reads as an empty string, like empty text; only isNull tells them apart.
    if (isNull(index))
        return {};
    if (columnKind(index) == ColumnKind::Blob)
        return asBlob(index);
    return decodeText(m_impl->output->sqlvar[index]);
}

std::int64_t FbStatement::asInteger(size_t index) const {
    // A null reads as 0.
    return isNull(index) ? 0 : decodeInteger(m_impl->output->sqlvar[index]);
}

DateTime FbStatement::asDateTime(size_t index) const {
    // A null reads as DateTime::dayZero().
    return isNull(index) ? DateTime::dayZero() : decodeDateTime(m_impl->output->sqlvar[index]);
}

std::string FbStatement::asBlob(size_t index) const {
    if (isNull(index))
        return {};
    const XSQLVAR& var = m_impl->output->sqlvar[index];
    // A column that is not a blob, an inline text blob among them, is decoded from the row as
    // text.
    if (columnKind(index) != ColumnKind::Blob)
        return decodeText(var);
    ISC_QUAD id;
    // The id is copied out of the byte buffer rather than read through a cast pointer.
    std::memcpy(&id, var.sqldata, sizeof id);
    // The whole blob is read into memory, in this statement's transaction.
    return readBlob(&m_attachment.m_impl->handle, &m_transaction.m_impl->handle, id);
}

} // namespace halvio::platform
