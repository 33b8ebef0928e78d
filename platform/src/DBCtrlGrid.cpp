/*
 * Shows a dataset as a fixed number of stacked, read-only panels beside a vertical scroll bar,
 * with one caption and box per configured field in each panel. build recreates every panel
 * whenever the field list or the panel count changes, and then calls refresh. refresh picks the
 * first shown row m_top so that the dataset's current record sits on a panel, fills the boxes from
 * the rows by position, shades the current panel and sets up the scroll bar. Clicks or focus on a
 * panel, the wheel and the scroll bar all go through moveTo, which moves the dataset's cursor and
 * refreshes. m_moving is set while refresh moves the scroll bar, so that this move does not reach
 * moveTo again.
 */
#include <orvo/platform/DBCtrlGrid.h>

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace orvo::platform {

// A panel's boxes follow the order of m_fields, so refresh and panelText find a field's box by the
// field's position. row is the 0-based dataset row shown, or -1 when the panel stands below the
// last row.
struct DBCtrlGrid::Panel {
    QFrame* frame = nullptr;
    QList<QWidget*> boxes;   // one per field: QLineEdit or QPlainTextEdit
    int row = -1;
};

DBCtrlGrid::DBCtrlGrid(QWidget* parent) : QWidget(parent)
{
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    m_area = new QWidget(this);
    auto* v = new QVBoxLayout(m_area);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    h->addWidget(m_area, 1);
    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setObjectName(QStringLiteral("scrollBar"));
    h->addWidget(m_bar);
    // The bar's value is a 0-based row number, not a top position. Moves that refresh makes itself
    // are skipped through m_moving.
    connect(m_bar, &QScrollBar::valueChanged, this, [this](int v) {
        if (!m_moving) moveTo(v);
    });
    build();
}

DBCtrlGrid::~DBCtrlGrid()
{
    // The listener is removed first so the dataset cannot call back into a grid being destroyed.
    // Deleting the Panel structs does not delete their frames, which belong to m_area.
    if (m_ds) m_ds->removeListener(m_listener);
    qDeleteAll(m_panels);
}

void DBCtrlGrid::setDataSet(dbe::DataSet* ds)
{
    if (m_ds) m_ds->removeListener(m_listener);
    m_ds = ds;
    // The id is cleared before any new listener is added, so a null dataset leaves no stale id
    // behind.
    m_listener = 0;
    if (m_ds)
        m_listener = m_ds->addListener([this](dbe::DataSet&, dbe::DataEvent e) { dataEvent(e); });
    // A new dataset starts scrolled to its top, and refresh then brings the current record into
    // view.
    m_top = 0;
    refresh();
}

void DBCtrlGrid::setFields(const QList<Field>& fields)
{
    m_fields = fields;
    build();
}

void DBCtrlGrid::setRowCount(int panels)
{
    // Zero or a negative count still gives one panel.
    m_wanted = std::max(1, panels);
    build();
}

QFrame* DBCtrlGrid::panel(int i) const { return i >= 0 && i < m_panels.size() ? m_panels[i]->frame : nullptr; }

bool DBCtrlGrid::panelUsed(int i) const { return i >= 0 && i < m_panels.size() && m_panels[i]->row >= 0; }

// The field name is matched case-insensitively and the first match wins. An unused panel or an
// unknown field gives an empty string.
QString DBCtrlGrid::panelText(int i, const QString& field) const
{
    if (!panelUsed(i)) return QString();
    for (int f = 0; f < m_fields.size(); ++f) {
        if (m_fields[f].field.compare(field, Qt::CaseInsensitive) != 0) continue;
        QWidget* w = m_panels[i]->boxes[f];
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
    }
    return QString();
}

void DBCtrlGrid::build()
{
    // Deleting the Panel structs leaves their frames alive. The layout loop below deletes the
    // frames, and with them their labels and boxes.
    qDeleteAll(m_panels);
    m_panels.clear();
    auto* v = static_cast<QVBoxLayout*>(m_area->layout());
    while (QLayoutItem* it = v->takeAt(0)) {
        delete it->widget();
        delete it;
    }
    for (int i = 0; i < m_wanted; ++i) {
        auto* p = new Panel;
        p->frame = new QFrame(m_area);
        p->frame->setObjectName(QStringLiteral("panel%1").arg(i));
        p->frame->setFrameShape(QFrame::Box);
        p->frame->setAutoFillBackground(true);
        // The frame and each box (see below) send their events through eventFilter, so a click or
        // focus anywhere on a panel moves the cursor to that panel's row.
        p->frame->installEventFilter(this);
        auto* g = new QGridLayout(p->frame);
        g->setContentsMargins(6, 4, 6, 4);
        g->setVerticalSpacing(2);
        int line = 0;
        for (const Field& f : m_fields) {
            auto* cap = new QLabel(f.caption, p->frame);
            cap->setObjectName(QStringLiteral("lab") + f.field);
            QWidget* box = nullptr;
            if (f.memo) {
                auto* m = new QPlainTextEdit(p->frame);
                m->setReadOnly(true);
                m->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                // Two lines at least: the memo scrolls, so that the panels fit a small screen.
                m->setMinimumHeight(2 * m->fontMetrics().lineSpacing() + 2 * m->frameWidth() +
                                    2 * int(m->document()->documentMargin()));
                box = m;
                g->addWidget(cap, line, 0, Qt::AlignTop);
                g->addWidget(box, line, 1);
                // Extra height in the panel goes to memo rows rather than to single-line fields.
                g->setRowStretch(line, 1);
            } else {
                auto* e = new QLineEdit(p->frame);
                e->setReadOnly(true);
                box = e;
                g->addWidget(cap, line, 0);
                g->addWidget(box, line, 1);
            }
            box->setObjectName(f.field);
            box->installEventFilter(this);
            p->boxes.append(box);
            ++line;
        }
        g->setColumnStretch(1, 1);
        // Each panel gets stretch 1, so the panels share the grid's height equally.
        v->addWidget(p->frame, 1);
        m_panels.append(p);
    }
    refresh();
}

void DBCtrlGrid::dataEvent(dbe::DataEvent e)
{
    if (e == dbe::DataEvent::Destroyed) {
        m_ds = nullptr;
        m_listener = 0;
        refresh();
        return;
    }
    if (e == dbe::DataEvent::UpdateRecord || e == dbe::DataEvent::StateChanged) return;
    refresh();
}

void DBCtrlGrid::refresh()
{
    const bool open = m_ds && m_ds->Active();
    const int rows = open ? m_ds->RecordCount() : 0;
    // RecNo is 1-based, while current is a 0-based row, or -1 when the dataset is closed or empty.
    const int current = open && rows > 0 ? m_ds->RecNo() - 1 : -1;
    const int n = int(m_panels.size());
    // The cursor's row stays on a visible panel; no empty panels below the last row when
    // there are enough rows to fill them.
    if (current >= 0) {
        if (current < m_top) m_top = current;
        // With 3 panels, m_top 0 and current 5, m_top becomes 5 - 3 + 1 = 3, so the panels show
        // rows 3, 4 and 5.
        if (current >= m_top + n) m_top = current - n + 1;
    }
    // With 10 rows and 3 panels, m_top is at most 7. With 2 rows it is 0 and the third panel stays
    // empty.
    m_top = std::clamp(m_top, 0, std::max(0, rows - n));
    for (int i = 0; i < n; ++i) {
        Panel* p = m_panels[i];
        const int row = m_top + i;
        // A panel past the last row gets -1 and is disabled, so the event filter ignores it.
        p->row = row < rows ? row : -1;
        p->frame->setEnabled(p->row >= 0);
        // The grid's palette is copied afresh each time, so a panel that stops being current loses
        // its shading.
        QPalette pal = palette();
        if (p->row >= 0 && p->row == current) pal.setColor(QPalette::Window, pal.color(QPalette::Highlight).lighter(170));
        p->frame->setPalette(pal);
        for (int f = 0; f < m_fields.size(); ++f) {
            const QString text = p->row >= 0 ? m_ds->TextAt(p->row, m_fields[f].field) : QString();
            QWidget* w = p->boxes[f];
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                e->setText(text);
                e->setCursorPosition(0);
            } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
                // The memo is rewritten only when its text differs, so an unchanged memo keeps its
                // scroll position across refreshes.
                if (m->toPlainText() != text) m->setPlainText(text);
            }
        }
    }
    m_moving = true;
    // The range counts rows and the value is the current row. For example, 10 rows give a range of
    // 0..9.
    m_bar->setRange(0, std::max(0, rows - 1));
    m_bar->setPageStep(std::max(1, n));
    m_bar->setValue(std::max(0, current));
    m_bar->setEnabled(rows > 1);
    m_moving = false;
}

void DBCtrlGrid::moveTo(int row)
{
    // Nothing moves while the dataset is closed or empty.
    if (!m_ds || !m_ds->Active() || m_ds->IsEmpty()) return;
    row = std::clamp(row, 0, m_ds->RecordCount() - 1);
    // No setRecNo and no refresh when the cursor is already on the row.
    if (row == m_ds->RecNo() - 1) return;
    m_ds->setRecNo(row + 1);
    refresh();
}

bool DBCtrlGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
        for (Panel* p : m_panels) {
            if (p->row < 0) continue;
            // Empty panels were skipped above, so clicking one moves nothing.
            if (watched == p->frame || p->boxes.contains(static_cast<QWidget*>(watched))) {
                moveTo(p->row);
                break;
            }
        }
    }
    // The event still goes on, so the click or focus takes its normal effect after the move.
    return QWidget::eventFilter(watched, event);
}

void DBCtrlGrid::wheelEvent(QWheelEvent* e)
{
    if (!m_ds || !m_ds->Active()) return;
    // Each 120 units count as one step, so smaller deltas give 0 and do not move. One notch up
    // with RecNo 5 calls moveTo(5 - 1 - 1 = 3), which is row 3, the fourth record.
    const int steps = e->angleDelta().y() / 120;
    if (steps != 0) moveTo(m_ds->RecNo() - 1 - steps);
    e->accept();
}

} // namespace orvo::platform
