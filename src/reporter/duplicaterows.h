// The duplicate page's result rows: columns and the colours of a song's
// state, shared by the page's files. GUI thread only.
#pragma once

#include "treeitem.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QTreeWidgetItem>

namespace duprows {

enum Column {
    kColCheck = 0,
    kColName = 1,
    kColSize = 2,
    kColTime = 3,
    kColPath = 4,
    kColPlay = 5,
    kColUndo = 6,
    kColReveal = 7,
    kColSpare = 8,
    kColBitRate = 9,
    kColumnCount = 10,
};

inline QColor markedColor() { return QColor(0, 150, 255); }
inline QColor removedColor() { return QColor(154, 166, 178); }
inline QColor plainColor() { return QColor(0, 0, 0); }

// A song's row. Its text colours live in the row rather than in the data
// of six cells each, so that marking tens of thousands of rows at once
// sets two values per row.
class CSongRow : public CTreeItem
{
public:
    CSongRow() : CTreeItem(nullptr) {}

    QVariant data(int column, int role) const override
    {
        if (role == Qt::ForegroundRole) {
            const QColor& color = column == kColCheck ? m_checkColor : isTextColumn(column) ? m_textColor : QColor();
            if (color.isValid())
                return QBrush(color);
        }
        return CTreeItem::data(column, role);
    }

    // The text of the song's cells; withCheck also colours the check column.
    void Paint(const QColor& color, bool withCheck)
    {
        m_textColor = color;
        if (withCheck)
            m_checkColor = color;
        emitDataChanged();
    }

private:
    static bool isTextColumn(int column)
    {
        return column == kColName || column == kColSize || column == kColTime || column == kColPath
            || column == kColBitRate;
    }

    QColor m_textColor;   // invalid: the view's own until first painted
    QColor m_checkColor;
};

// Every song row of the page is a CSongRow.
inline void paintRow(QTreeWidgetItem* row, const QColor& color, bool withCheck)
{
    static_cast<CSongRow*>(row)->Paint(color, withCheck);
}

// The undo and reveal cells show only an icon; a screen reader announces
// what a click on them does. The undo cell says so only while it can undo.
inline void nameIconCells(QTreeWidgetItem* row, bool removed)
{
    row->setData(kColUndo, Qt::AccessibleTextRole,
                 removed ? QCoreApplication::translate("CDuplicate", "Undo removal") : QString());
    row->setData(kColReveal, Qt::AccessibleTextRole, QCoreApplication::translate("CDuplicate", "Show in Finder"));
}

inline bool isSongRow(const QTreeWidgetItem* row) { return row && row->parent(); }
inline bool isRowEnabled(const QTreeWidgetItem* row) { return row->flags() & Qt::ItemIsEnabled; }
// Read as the number the box stores: checkState() converts it through the
// meta-type system, which a bulk tick over every row pays for many times.
inline bool isRowChecked(const QTreeWidgetItem* row)
{
    return row->data(kColCheck, Qt::CheckStateRole).toInt() == Qt::Checked;
}

} // namespace duprows
