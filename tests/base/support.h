#pragma once
// Shared bits of the base tests: the helper program orvo_base_helper, and waiting with the event loop on.
#include "../support/HelperProcess.h"

namespace base_test {

using orvo_test::waitUntil;

class Helper : public orvo_test::HelperProcess {
public:
    Helper(const QStringList& args, const QString& ipcDir) : HelperProcess(QStringLiteral("orvo_base_helper"), args, ipcDir) {}
};

} // namespace base_test
