/*
 * Reads the fixed-size text fields of a parameter record into QStrings and marks widgets with them
 * through dynamic properties, which outside code can look up by name.
 */
#include "ParamBinding.h"

#include <QVariant>
#include <QWidget>

#include <cstring>

namespace zdpui {
namespace {

// N is deduced from the field's own array type, so the read bound follows the record if a field
// changes size.
template <size_t N> QString fixedText(const char (&field)[N])
{
    return QString::fromUtf8(field, qsizetype(strnlen(field, N)));
}

} // namespace

QString paramName(const ondrel::zdp::ZdpParamInfo& info)
{
    return fixedText(info.name);
}

QString paramUnit(const ondrel::zdp::ZdpParamInfo& info)
{
    return fixedText(info.unit);
}

void tagAutomatable(QWidget* w, const ondrel::zdp::ZdpParamInfo& info)
{
    if (!w)
        return;
    w->setProperty("zdpParamId", QVariant(uint(info.id)));
    w->setProperty("zdpParamName", paramName(info));
}

void isolateFromHostStyle(QWidget* root)
{
    if (!root)
        return;
    root->setAttribute(Qt::WA_StyledBackground, false);
    for (QWidget* child : root->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_StyledBackground, false);
}

} // namespace zdpui
