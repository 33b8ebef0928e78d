#pragma once
// A started program (splash, data module, main window, shared windows) on a database with one
// patient, one examination of today and a static, a dynamic and a posturological measurement.
#include "AppFixture.h"

#include "Data.h"
#include "MainWindow.h"
#include "Mesures.h"
#include "Iso.h"
#include "Program.h"

#include <dbe/Dbe.h>

#include <QTime>

namespace orvo99::test {

class StartedTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        folder->writeOrvoIni("[Main]\r\nCreateAlias=1\r\n");
        pat = addPatient(folder->data(), "DUPONT", 1, 0);
        stat = addMeasure(0, 1);
        dyn = addMeasure(1, 6);
        post = addMeasure(2, 10);
        beforeStart();
        p.start(false);
        ASSERT_EQ(p.stopped, 0) << messages().join('|').toStdString();
        m = p.main.get();
        M = m->Mesures.get();
        // The measurement current at the start goes into slot 1 once the window has painted.
        ASSERT_TRUE(waitFor([this] { return m->FirstMeasurementLoaded(); }));
    }
    void TearDown() override
    {
        p.finish();
        AppTest::TearDown();
    }
    // A measurement of the patient's examination; returns its acquisition id.
    int addMeasure(int kind, int images, const AcqShape& shape = {})
    {
        const int acq = addAcquisition(folder->data(), kind, images, 70.0, shape);
        dbe::Table t(folder->data(), "Mesure.DB");
        t.Open();
        t.Append();
        t.FieldByName("FK_EXA")->setAsInteger(pat.exams[0]);
        t.FieldByName("FK_DAT")->setAsInteger(acq);
        t.FieldByName("TYPE")->setAsString(kind == 0 ? "S" : kind == 1 ? "D" : "P");
        t.FieldByName("NOTE")->setAsString(QString("note %1\r\nsuite").arg(kind));
        t.FieldByName("HEURE")->setAsTime(QTime(9, kind, 0));
        t.Post();
        return acq;
    }
    bool load(int slot, int id) { return M->Load(slot, id, 75, 50, 30); }
    // The folder is ready and the program not started yet.
    virtual void beforeStart() {}
    Program p;
    TfmOrvoMain* m = nullptr;
    TMesures* M = nullptr;
    PatientRows pat;
    int stat = 0, dyn = 0, post = 0;
};


} // namespace orvo99::test
