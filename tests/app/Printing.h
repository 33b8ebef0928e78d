#pragma once
// A started program with the report module at hand: reports read back as PDF text, the previews
// recorded, print requests sent to the main window, and the library windows' own print button.
#include "Started.h"

#include "Preview.h"
#include "Print.h"

#include <OrvoBox.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/Messages.h>
#include <orvo/platform/report/PrintReport.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>

namespace orvo99::test {

using namespace orvo::platform::report;

class PrintingTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        if (HasFatalFailure())
            return;
        pr = F_Print();
        ASSERT_NE(pr, nullptr);
    }

    void setSlot(int s, int id, int image, int mode = 1)
    {
        ASSERT_TRUE(load(s, id));
        M->CurrentImage[size_t(s)] = image;
        M->DisplayMode[size_t(s)] = uint8_t(mode);
    }

    // The text of a laid-out report as a reader of its PDF finds it.
    QString pdfText(const ReportDocument& doc)
    {
        const QString pdf = QDir(folder->dir()).filePath(QStringLiteral("report%1.pdf").arg(++pdfs_));
        if (!writePdf(doc, pdf))
            return QStringLiteral("<no pdf>");
        QProcess t;
        t.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        if (!t.waitForFinished(60000))
            return QStringLiteral("<no text>");
        return QString::fromUtf8(t.readAllStandardOutput());
    }

    // What the next preview shows: its report's name, its text, and the state of the main
    // window while it is open.
    struct Previewed {
        int count = 0;
        QString report, text;
        QWidget* owner = nullptr;
        bool cursorOverridden = true;
        bool detButton = true, compButton = true;
    };
    void recordPreviews(Previewed& seen)
    {
        dialogs.answerDialog(QStringLiteral("fmPreview"), [this, &seen](QDialog* dlg) {
            auto* preview = static_cast<TfmPreview*>(dlg);
            ++seen.count;
            seen.report = preview->ppViewer1->report()->name;
            seen.text = pdfText(preview->ppViewer1->document());
            seen.owner = preview->parentWidget();
            seen.cursorOverridden = QApplication::overrideCursor() != nullptr;
            seen.detButton = m->B_Det_Print->isEnabled();
            seen.compButton = m->B_Comp_Print->isEnabled();
            return 0;
        });
    }
    int previews() const
    {
        int n = 0;
        for (const auto& s : dialogs.shown())
            n += s.text == QStringLiteral("fmPreview");
        return n;
    }
    intptr_t request(int kind, intptr_t lParam)
    {
        return orvo::platform::SendMessage(orvo::platform::handleOf(m), OV_WM_PRINTREQUEST, kind, lParam);
    }
    // The library's window of that dialog id, when it runs, clicks its own print button.
    void clickLibraryPrint(const QString& dialogId, bool& clicked)
    {
        dialogs.answerDialog(dialogId, [&clicked](QDialog* dlg) {
            for (QPushButton* b : dlg->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("&Imprimer")) {
                    b->click();
                    clicked = true;
                }
            return 1;
        });
    }

    TF_Print* pr = nullptr;
    int pdfs_ = 0;
};

} // namespace orvo99::test
