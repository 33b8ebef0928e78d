#pragma once
// Shared bits of the platform tests: the helper program orvo_platform_helper, and waiting with the event loop on.
#include "../support/HelperProcess.h"

namespace platform_test {

using orvo_test::waitUntil;

class Helper : public orvo_test::HelperProcess {
public:
    Helper(const QStringList& args, const QString& ipcDir) : HelperProcess(QStringLiteral("orvo_platform_helper"), args, ipcDir) {}
};

} // namespace platform_test
