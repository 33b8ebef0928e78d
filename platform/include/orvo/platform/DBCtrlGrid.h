#pragma once
// A control grid over a dataset: one read-only panel per row, a few panels visible at a time
// (four by default), each showing the fields given with their captions (a memo field as a
// scrolling multi-line box). The grid follows the dataset's cursor: the cursor's row is always
// on a visible panel, drawn highlighted; a click on a panel, the scroll bar or the wheel moves
// the cursor. The grid never inserts, edits or deletes a row. A closed or empty dataset shows
// empty, disabled panels.
#include <dbe/DataSet.h>

#include <QList>
#include <QString>
#include <QWidget>

class QFrame;
class QScrollBar;

namespace orvo::platform {

class DBCtrlGrid : public QWidget {
    Q_OBJECT
public:
    struct Field {
        QString field;
        QString caption;
        bool memo = false;
    };
    explicit DBCtrlGrid(QWidget* parent = nullptr);
    ~DBCtrlGrid() override;

    void setDataSet(dbe::DataSet* ds);
    dbe::DataSet* dataSet() const { return m_ds; }
    // The fields of every panel (builds the panels again).
    void setFields(const QList<Field>& fields);
    // Panels visible at a time (at least 1).
    void setRowCount(int panels);
    int rowCount() const { return int(m_panels.size()); }

    // The row (from 0) shown on the first panel.
    int topRow() const { return m_top; }
    // The text panel i shows for a field (empty for a panel past the last row).
    QString panelText(int panel, const QString& field) const;
    // Whether panel i shows a row.
    bool panelUsed(int panel) const;
    // The panel widget (its object name "panel<i>").
    QFrame* panel(int i) const;
    // Reads the rows again (done on the dataset's own events).
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    struct Panel;
    void build();
    void dataEvent(dbe::DataEvent e);
    void moveTo(int row);
    dbe::DataSet* m_ds = nullptr;
    int m_listener = 0;
    QList<Field> m_fields;
    QList<Panel*> m_panels;
    QScrollBar* m_bar = nullptr;
    QWidget* m_area = nullptr;
    int m_top = 0;
    int m_wanted = 4;
    bool m_moving = false;
};

} // namespace orvo::platform
