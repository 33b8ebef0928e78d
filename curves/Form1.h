#pragma once
// TForm1: the window of the curve editor, a thin layer over RefCurves. A radio group chooses
// the curve, the grid edits MinVal and MaxVal of its rows, the chart shows both as dotted lines
// and the buttons refresh, copy and scale the values.
#include "RefCurves.h"

#include <QWidget>
#include <memory>

class QButtonGroup;
class QGroupBox;
class QPushButton;

namespace orvo::platform {
class Chart;
class DBGrid;
}

namespace ruvedir {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Opens the table and builds the window; when the engine cannot open it (no alias
    // "OrvoQmr", no REFVALUE.DB), shows the engine's error through the dialog service and
    // builds nothing.
    static std::unique_ptr<TForm1> create(QWidget* parent = nullptr);
    ~TForm1() override;

    RefCurves& curves() { return *m_curves; }

    QGroupBox* rgTypeGraph = nullptr;
    QButtonGroup* rgTypeGraphItems = nullptr;   // the five items, ids 0 .. 4
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr,
                *Button5 = nullptr, *Button6 = nullptr, *Button7 = nullptr, *Button8 = nullptr,
                *Button9 = nullptr, *Button10 = nullptr, *Button11 = nullptr;
    orvo::platform::DBGrid* DBGrid1 = nullptr;
    orvo::platform::Chart* Chart1 = nullptr;

    int itemIndex() const;

    // Handlers.
    void FormCreate();
    void rgTypeGraphClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button5Click(QObject* sender);
    void Button8Click();
    void Button9Click();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    explicit TForm1(std::unique_ptr<RefCurves> curves, QWidget* parent);
    void build();
    void seriesChanged();
    template <class F>
    void guarded(F&& f);
    std::unique_ptr<RefCurves> m_curves;
};

} // namespace ruvedir
