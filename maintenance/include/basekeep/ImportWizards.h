#pragma once
// The two import wizards, opened modally from the main window's hidden menu.
class QWidget;

namespace basekeep {

// The import of another database of the suite (either layout) into this one (layout B).
void RunDbImportWizard(QWidget* parent);
// The import of an Access database of the earlier posture product; FullAccessImport chooses
// the mode.
void RunMdbImportWizard(QWidget* parent);

} // namespace basekeep
