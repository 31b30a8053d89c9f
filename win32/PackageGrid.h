#pragma once
// DBGrid2 on the Win32 window: a report-mode list view over tmem with the Qt grid's five columns and
// widths, its current row highlighted. Only the rows whose shown texts changed are written again:
// tmem reports every stored percentage of a download, most of which change nothing on screen.

#include <windows.h>

#include <array>
#include <string>
#include <vector>

namespace halvio {
class PackageTable;
}

namespace halvio::win32 {

class PackageGrid {
public:
    // Creates the list view as a child of parent at place; tmem must outlive the grid, which takes
    // its change listener.
    PackageGrid(HWND parent, int controlId, const RECT& place, PackageTable& tmem, HFONT font);
    ~PackageGrid();
    PackageGrid(const PackageGrid&) = delete;
    PackageGrid& operator=(const PackageGrid&) = delete;

    HWND handle() const { return m_view; }
    void refresh();

private:
    using ShownRow = std::array<std::string, 5>;
    ShownRow shownRow(size_t index) const;

    PackageTable& m_table;
    HWND m_view = nullptr;
    std::vector<ShownRow> m_rows;
    int m_currentRow = -1;
};

} // namespace halvio::win32
