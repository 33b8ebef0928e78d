#pragma once
// The start of Orvo99: settings, single-instance guard, splash, data module, main window and the
// shared windows, in that order.
#include "Print.h"

#include <QObject>
#include <functional>
#include <memory>

class QApplication;

namespace orvo99 {

class TF_About;
class TF_Data;
class TfmOrvoMain;
class TF_Iso;
class TfmOptions;


// Returns false in a second instance (after bringing the first one to the front); the caller
// then ends the process.
bool CheckSingleInstance();
void ReleaseSingleInstance();

struct Program {
    std::unique_ptr<TF_About> about;
    std::unique_ptr<TF_Data> data;
    std::unique_ptr<TfmOrvoMain> main;
    std::unique_ptr<TF_Iso> iso;
    std::unique_ptr<TF_Print> print;
    std::unique_ptr<TfmOptions> options;
    // Why the start ended early: 0 started, 1 second instance, 2 data module, 3 library.
    int stopped = 0;
    // Told each step of the start as it ends ("splash", "tables", "window", "library", "shown"),
    // for the start-up benchmark; none by default.
    std::function<void(const char* step)> onStep;

    // Steps up to the about box becoming an about box; does not run the event loop.
    void start(bool checkInstance = true);
    // Frees the windows in the order of the shut-down.
    void finish();
    Program();
    ~Program();
};

// main(): the whole program with its message loop.
int RunOrvo99(QApplication& app);

} // namespace orvo99
