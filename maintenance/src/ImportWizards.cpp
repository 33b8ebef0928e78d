#include <basekeep/ImportWizards.h>

namespace basekeep {

void RunDbImportWizard(QWidget*) {}
void RunMdbImportWizard(QWidget*) {}

} // namespace basekeep
