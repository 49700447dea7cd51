#pragma once

#include "app/WindowRules.h"

#include <QStringList>

#include <vector>

class AppModel;
class QWidget;
struct FamilySummary;

// Where the main window takes the views that other parts of the program
// draw: the sidebar, the results list, a family's details, the banner of
// missing files, the toast, and the preview choices of the top bar.
namespace ContentParts {

QWidget* sidebar(AppModel& model, QWidget* parent);
QWidget* results(AppModel& model, QWidget* parent);
// The pane that shows one family's details; it is handed each new family.
QWidget* familyDetail(AppModel& model, QWidget* parent);
void showFamily(QWidget* detail, const FamilySummary& family);
// Shown while files of active families are missing; the frame shows and hides it.
QWidget* missingBanner(AppModel& model, QWidget* parent);
// A layer over the whole area (the results), which it follows in size; it
// draws the toast at its bottom centre and lets every click through.
QWidget* toast(AppModel& model, QWidget* area);

// The sample texts of the top bar's menu, in menu order.
std::vector<TopBarRules::Preset> samplePresets();
// The scalings' menu titles, in the order of the model's scalings.
QStringList scalingTitles();

} // namespace ContentParts
