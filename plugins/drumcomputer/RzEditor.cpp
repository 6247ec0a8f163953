#include "RzEditor.h"

#include "RzPlugin.h"

#include <QPainter>

namespace rzcomp {

RzEditor::RzEditor(RzPlugin* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin)
{
    setObjectName("RzRoot");
    setFixedSize(1000, 533);
}

RzEditor::~RzEditor()
{
    if (plugin_ != nullptr)
        plugin_->forgetEditor(this);
}

void RzEditor::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x2B, 0x2A, 0x28));
    p.setPen(QColor(0xE8, 0xE2, 0xD2));
    QString kit = "--";
    if (plugin_ != nullptr) {
        const int k = int(plugin_->value(kKitId));
        kit = k < kFolderKit ? QString::fromUtf8(factoryKitName(k)) : QStringLiteral("U1");
    }
    p.drawText(rect().adjusted(24, 24, -24, -24), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("RZ-40  ") + kit);
}

} // namespace rzcomp
