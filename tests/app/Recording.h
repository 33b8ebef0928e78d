#pragma once
// A started program whose plate simulator runs at 200 scans a second, with an operator who acts
// on the measurement page's buttons during the library's live display, and the library's
// parameter dialogs answered.
#include "Started.h"

#include "Forms.h"

#include <dialogs/ParamDyn.h>
#include <dialogs/ParamPos.h>

#include <QTimer>
#include <QToolButton>
#include <dlfcn.h>
#include <memory>

namespace orvo99::test {

enum class Operator { Validate, Cancel, PauseResumeCalibrateValidate };

// Puts another patient on the simulated plate ("stand", "walk", "sway"; nullptr: the settings').
inline void simMode(const char* mode)
{
    void* lib = dlopen((binDir() + "/DLLVexor.so").toUtf8().constData(), RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto setMode = reinterpret_cast<int32_t (*)(const char*)>(dlsym(lib, "dllvexor_set_mode"));
    ASSERT_NE(setMode, nullptr);
    ASSERT_EQ(setMode(mode), 0);
    dlclose(lib);
}

class RecordingTest : public StartedTest {
protected:
    void SetUp() override
    {
        rate_ = std::make_unique<ScopedEnv>("ORVO_SIM_RATE", "200");
        StartedTest::SetUp();
    }
    void TearDown() override
    {
        opTimer_.reset();
        simMode(nullptr);
        StartedTest::TearDown();
        rate_.reset();
    }
    TF_Data& d() { return *p.data; }
    int count(const QString& table, const QString& filter = {}) { return folder->rows(folder->data(), table, filter); }

    // The kind dialog answers index kind (-1: cancelled).
    void chooseKind(int kind)
    {
        dialogs.answerDialog("fmType", [kind](QDialog* dlg) {
            if (kind < 0)
                return int(orvo::platform::mrCancel);
            static_cast<TfmType*>(dlg)->setTypeIndex(kind);
            return int(orvo::platform::mrOk);
        });
    }
    void answerDynamic(uint16_t nbImgPerFoot, uint16_t freq, double duree)
    {
        dialogs.answerDialog("TfmParamDyn", [=](QDialog* dlg) {
            auto* p = static_cast<orvobox::TfmParamDyn*>(dlg);
            p->NbImg = nbImgPerFoot;
            p->Freq = freq;
            p->Duree = duree;
            return int(orvo::platform::mrOk);
        });
    }
    void answerPosture(uint16_t nbImages, uint16_t freq, double duree)
    {
        dialogs.answerDialog("TfmParamPos", [=](QDialog* dlg) {
            auto* p = static_cast<orvobox::TfmParamPos*>(dlg);
            p->NbImages = nbImages;
            p->Freq = freq;
            p->Duree = duree;
            return int(orvo::platform::mrOk);
        });
    }

    // What the operator did during the last live display.
    struct Done {
        bool validated = false, cancelled = false;
        bool pausedBlocksAcquisition = false;
    } op;

    // Once the live display has turned a few times, the operator acts once.
    void operatorActs(Operator act)
    {
        op = Done{};
        opTimer_ = std::make_unique<QTimer>();
        auto turns = std::make_shared<int>(0);
        QObject::connect(opTimer_.get(), &QTimer::timeout, [this, act, turns] {
            if (!m->Acquiring() || !m->B_Mes_OK->isEnabled() || ++*turns < 3)
                return;
            opTimer_->stop();
            switch (act) {
            case Operator::Cancel:
                m->B_Mes_Cancel->click();
                op.cancelled = true;
                return;
            case Operator::PauseResumeCalibrateValidate:
                m->B_Pause->click();
                op.pausedBlocksAcquisition = !m->B_Mes_OK->isEnabled() && !m->B_Etal->isEnabled();
                m->B_Pause->click();
                m->B_Etal->click();
                break;
            case Operator::Validate:
                break;
            }
            m->B_Mes_OK->click();
            op.validated = true;
        });
        opTimer_->start(5);
    }

private:
    std::unique_ptr<ScopedEnv> rate_;
    std::unique_ptr<QTimer> opTimer_;
};

} // namespace orvo99::test
