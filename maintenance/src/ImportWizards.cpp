/*
 * Provides RunMdbImportWizard as an entry point that does nothing.
 */
#include <basekeep/ImportWizards.h>

namespace basekeep {

void RunMdbImportWizard(QWidget*) {}

} // namespace basekeep
