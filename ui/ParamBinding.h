// Ties kit widgets to the plug-in's parameter records and to the host.
#pragma once

#include "OndrelAbi.h"

#include <QString>

class QWidget;

namespace zdpui {

// Parameter values closer than this are the same value: a control given one
// neither repaints nor reports it.
inline constexpr float kSameValue = 1e-7f;

// The record's name and unit as text: UTF-8 up to the first NUL, never past the
// field (a name may fill all 48 bytes without a terminator).
QString paramName(const ondrel::zdp::ZdpParamInfo& info);
QString paramUnit(const ondrel::zdp::ZdpParamInfo& info);

// Marks w as the control of one parameter, so the host can find the parameter
// under the mouse for automation, learn and context menus: sets "zdpParamId"
// (uint) and "zdpParamName" (QString). A widget that later shows another
// caption updates "zdpParamName" itself. Null w does nothing.
void tagAutomatable(QWidget* w, const ondrel::zdp::ZdpParamInfo& info);

// Keeps the host's style sheet from painting backgrounds behind self-drawn
// widgets: clears WA_StyledBackground on root and every descendant. Editors
// call it at the start of their paint event (so later children are covered)
// and on palette and style changes. Null root does nothing.
void isolateFromHostStyle(QWidget* root);

} // namespace zdpui
