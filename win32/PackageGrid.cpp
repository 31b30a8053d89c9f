/*
 * Shows the package table in a report-mode list view and keeps it in step with the table. The
 * constructor builds the five columns and registers refresh as the table's change listener; the
 * destructor removes that listener. refresh turns each table row into five texts, compares them
 * with the copy cached in m_rows, and sends only the cells whose text differs. It then moves the
 * selection and focus to the table's current row.
 */
#include "PackageGrid.h"

#include "PackageTable.h"
#include "WindowTexts.h"

#include <commctrl.h>

namespace halvio::win32 {

namespace {
// The Qt grid's widths, its date and size columns widened there to hold a whole date and time and
// the largest size.
constexpr int kColumnWidths[windowtext::kGridColumns] = {258, 120, 72, 102, 44};
// These are the column positions of TAILLE and pc in shownRow, so the size and the percentage are
// right-aligned.
constexpr int kNumericColumns[] = {2, 4};

bool isNumeric(int column) {
    for (int numeric : kNumericColumns)
        if (numeric == column)
            return true;
    return false;
}

// An empty optional shows as an empty cell rather than as 0; a value of 1234 shows as "1234".
template <typename Number>
std::string numberText(const std::optional<Number>& value) {
    return value ? std::to_string(*value) : std::string();
}
} // namespace

PackageGrid::PackageGrid(HWND parent, int controlId, const RECT& place, PackageTable& tmem, HFONT font)
    : m_table(tmem) {
    m_view = CreateWindowExA(0, WC_LISTVIEWA, "",
                             WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                                 LVS_NOSORTHEADER,
                             place.left, place.top, place.right - place.left, place.bottom - place.top, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), GetModuleHandleA(nullptr),
                             nullptr);
    SendMessageA(m_view, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ListView_SetExtendedListViewStyle(m_view, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    for (int column = 0; column < windowtext::kGridColumns; ++column) {
        std::string title = windowtext::gridColumnTitle(column);
        LVCOLUMNA description{};
        description.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        description.fmt = isNumeric(column) ? LVCFMT_RIGHT : LVCFMT_LEFT;
        description.cx = kColumnWidths[column];
        // The column title is passed by pointer, so title must stay alive until the insert message
        // below has been sent.
        description.pszText = title.data();
        SendMessageA(m_view, LVM_INSERTCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&description));
    }
    // Registered last, once the columns exist, because every change to the table calls refresh on
    // this grid.
    m_table.setChangeListener([this] { refresh(); });
}

PackageGrid::~PackageGrid() {
    // Without this the table would keep a listener whose this points at a destroyed grid.
    m_table.setChangeListener(nullptr);
}

PackageGrid::ShownRow PackageGrid::shownRow(size_t index) const {
    const PackageRow& row = m_table.row(index);
    return {row.DESCRIPTION, row.DATES, numberText(row.TAILLE), row.etat, numberText(row.pc)};
}

void PackageGrid::refresh() {
    const size_t count = m_table.rowCount();
    // Rows are only ever added or rewritten in place. When the table shrinks, the list and the
    // cache are emptied and rebuilt: with 5 cached rows and 3 in the table, all 5 items go, 3 are
    // inserted again, and each cell is written if its text is not empty.
    if (m_rows.size() > count) {
        SendMessageA(m_view, LVM_DELETEALLITEMS, 0, 0);
        m_rows.clear();
    }
    for (size_t index = 0; index < count; ++index) {
        const ShownRow shown = shownRow(index);
        // A new row starts as an empty item with an empty cache entry, so only its non-empty cells
        // are sent below.
        if (index >= m_rows.size()) {
            LVITEMA item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(index);
            item.pszText = const_cast<char*>("");
            SendMessageA(m_view, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
            m_rows.emplace_back();
        }
        for (int column = 0; column < windowtext::kGridColumns; ++column) {
            // An unchanged text costs no message, which keeps the frequent refreshes during a
            // download cheap.
            if (m_rows[index][column] == shown[column])
                continue;
            LVITEMA cell{};
            cell.iSubItem = column;
            cell.pszText = const_cast<char*>(shown[column].c_str());
            SendMessageA(m_view, LVM_SETITEMTEXTA, index, reinterpret_cast<LPARAM>(&cell));
        }
        m_rows[index] = shown;
    }
    // -1 stands for "no row" when the table is at eof; m_currentRow starts at -1, so an eof table
    // on the first refresh changes nothing.
    const int current = m_table.eof() ? -1 : static_cast<int>(m_table.currentIndex());
    if (current != m_currentRow) {
        m_currentRow = current;
        // Item -1 applies to every item, so any old selection and focus are cleared before the
        // current row is marked.
        ListView_SetItemState(m_view, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        if (current >= 0) {
            ListView_SetItemState(m_view, current, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            ListView_EnsureVisible(m_view, current, FALSE);
        }
    }
}

} // namespace halvio::win32
