/*
 * Adapts the package table tmem to Qt's table model. It keeps a copy of each row's shown values.
 * The table's change listener calls refresh, which compares the copies with tmem and emits only
 * the model signals that the differences need. It also tracks tmem's current row for the marker in
 * the vertical header.
 */
#include "PackageGridModel.h"

#include "PackageTable.h"
#include "Pictures.h"
#include "UiText.h"
#include "WindowTexts.h"

namespace halvio {

PackageGridModel::PackageGridModel(PackageTable& table, QObject* parent)
    : QAbstractTableModel(parent), m_table(table) {
    // The listener captures this, so the destructor must clear it.
    m_table.setChangeListener([this] { refresh(); });
    refresh();
}

PackageGridModel::~PackageGridModel() {
    // Clearing the listener keeps tmem from calling into a destroyed model.
    m_table.setChangeListener(nullptr);
}

int PackageGridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: valid parents have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int PackageGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PackageGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ShownRow& row = m_rows[static_cast<size_t>(index.row())];
    // An empty optional shows as an empty cell, not as 0.
    const auto number = [](const auto& value) { return value ? QString::number(*value) : QString(); };
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Description:
            return qtextFromCp1252(row.description);
        case Dates:
            return qtextFromCp1252(row.dates);
        case Taille:
            return number(row.taille);
        case Etat:
            return qtextFromCp1252(row.etat);
        case Pc:
            return number(row.pc);
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole) {
        const bool numeric = index.column() == Taille || index.column() == Pc;
        // Size and percentage columns are right-aligned; the text columns are left-aligned.
        return QVariant::fromValue(Qt::AlignVCenter | (numeric ? Qt::AlignRight : Qt::AlignLeft));
    }
    return {};
}

QVariant PackageGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (role != Qt::DisplayRole)
            return {};
        if (section < 0 || section >= ColumnCount)
            return {};
        return qtextFromCp1252(windowtext::gridColumnTitle(section));
    }
    // The indicator column: a marker on the current row, no row numbers.
    if (role == Qt::DisplayRole)
        return QString();
    // The marker goes only on the section equal to m_currentRow, so it moves when refresh changes
    // that value.
    if (role == Qt::DecorationRole && section == m_currentRow)
        return pictures::currentRowMarker();
    return {};
}

Qt::ItemFlags PackageGridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

PackageGridModel::ShownRow PackageGridModel::shownRow(size_t index) const {
    const PackageRow& row = m_table.row(index);
    return {row.DESCRIPTION, row.DATES, row.TAILLE, row.etat, row.pc};
}

void PackageGridModel::refresh() {
    const size_t count = m_table.rowCount();
    // A shorter table resets the whole model. Views then drop every index, instead of the model
    // removing rows one by one.
    if (count < m_rows.size()) {
        // tmem never loses rows during a run; a shorter table is a new one.
        beginResetModel();
        m_rows.clear();
        for (size_t i = 0; i < count; ++i)
            m_rows.push_back(shownRow(i));
        endResetModel();
    } else {
        // Only changed rows emit a signal. If just one row's pc went from 41 to 42, a single
        // dataChanged goes out.
        for (size_t i = 0; i < m_rows.size(); ++i) {
            ShownRow now = shownRow(i);
            if (now == m_rows[i])
                continue;
            m_rows[i] = std::move(now);
            const int r = static_cast<int>(i);
            emit dataChanged(index(r, 0), index(r, ColumnCount - 1), {Qt::DisplayRole});
        }
        if (count > m_rows.size()) {
            // New rows are appended between beginInsertRows and endInsertRows, as Qt's row-insert
            // protocol needs.
            beginInsertRows({}, static_cast<int>(m_rows.size()), static_cast<int>(count) - 1);
            for (size_t i = m_rows.size(); i < count; ++i)
                m_rows.push_back(shownRow(i));
            endInsertRows();
        }
    }

    // When tmem is at eof, no row is current and the value is -1.
    const int current = m_table.eof() ? -1 : static_cast<int>(m_table.currentIndex());
    if (current == m_currentRow)
        return;
    const int before = m_currentRow;
    m_currentRow = current;
    // Refreshes both the old and the new header section, so the marker leaves one row and appears
    // on the other. The value -1 and rows out of range are skipped.
    for (int row : {before, current})
        if (row >= 0 && row < rowCount())
            emit headerDataChanged(Qt::Vertical, row, row);
    emit currentRowChanged(current);
}

} // namespace halvio
