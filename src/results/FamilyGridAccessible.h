#pragma once

#include <QAccessibleWidget>

class QObject;
class QWidget;

// Screen readers see each cell of the results grid on screen as one button
// (selected when its family is): its name, facts and switch in one label.
namespace FamilyGridAccessible {

// The accessibility factory for the grid's viewport; installed once.
QAccessibleInterface* factory(const QString& className, QObject* object);
void install();

} // namespace FamilyGridAccessible
