// The editor's header and carrier texts measured on the rendered pixels, as
// a user sees them: each text's ink against the background it is drawn on,
// as the WCAG contrast ratio, on a dark host palette (where they keep the
// palette's bright text) and on light ones (where that is white).
#include "EditorFixture.h"
#include "FmEditor.h"
#include "FmFieldWidgets.h"
#include "FmPlugin.h"
#include "FmTopology.h"
#include "FmViews.h"
#include "LayoutSweep.h"
#include "Logo.h"
#include "Readout.h"
#include "TextContrast.h"

#include <QApplication>
#include <QImage>
#include <QStyle>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fmtest::contrast {
namespace {

using ondrel::testfix::InkOnGround;
using ondrel::testfix::inkOnGround;
using ondrel::testfix::wcagLuminance;
using ondrelfm::FmEditor;
using ondrelfm::FmPlugin;

class FmContrast : public ondrel::testfix::EditorTest<FmPlugin, FmEditor> {
protected:
    // Every measured text on the editor as painted under `palette`, by name.
    std::vector<std::pair<std::string, InkOnGround>> texts(FmEditor* e, const QPalette& palette, bool edit)
    {
        parent->setPalette(palette);
        e->setEditMode(edit);
        e->resize(e->sizeHint());
        parent->resize(e->sizeHint());
        parent->show();
        QApplication::processEvents();
        const QImage image = e->grab().toImage();
        std::vector<std::pair<std::string, InkOnGround>> out;
        out.emplace_back("logo", inkOnGround(image, e->logo->geometry()));
        const QRect readout = e->readout->geometry();
        const int band = e->readout->captionBandH();
        out.emplace_back("caption", inkOnGround(image, QRect(readout.x(), readout.y(), readout.width() / 2, band)));
        // The middle of the well, inside its rim.
        out.emplace_back("readout", inkOnGround(image, QRect(readout.x() + 6, readout.y() + band + 4,
                                                             readout.width() - 12, readout.height() - band - 8)));
        const ondrelfm::Topology t =
            ondrelfm::topologyOf(std::min<int>(plugin->editBuffer[ondrelfm::kAlgorithmByte], 31));
        if (!edit) {
            const ondrelfm::FmAlgorithmView* v = e->algorithmView;
            const QPoint at = v->mapTo(e, QPoint(0, 0));
            for (int b = 0; b < 6; ++b) {
                if (!t.carrier[b])
                    continue;
                // The operator number, left in the box above its level line.
                const QRectF box = v->nodeRect(ondrelfm::placementOf(t), t, b, v->plotRect());
                const QRect number = QRectF(box.x() + 6, box.y() + 3, box.width() / 2 - 6, box.height() - 17)
                                         .toAlignedRect()
                                         .translated(at);
                out.emplace_back("carrier " + std::to_string(6 - b), inkOnGround(image, number));
            }
        } else {
            const QPoint at = e->operatorMatrix->mapTo(e, QPoint(0, 0));
            for (int r = 0; r < 6; ++r)
                if (t.carrier[5 - r])
                    out.emplace_back("OP" + std::to_string(r + 1),
                                     inkOnGround(image, QRect(12, 28 + 27 * r, 40, 17).translated(at)));
        }
        return out;
    }
};

TEST_F(FmContrast, TextsKeepTheirContrastOnEveryPalette)
{
    FmEditor* e = open();
    const struct {
        const char* name;
        QPalette palette;
        bool dark;
    } palettes[] = {
        {"dark host", ondrel::testfix::hostPalette(true), true},
        {"Qt's own light", QApplication::style()->standardPalette(), false},
        {"light desktop", ondrel::testfix::hostPalette(false), false},
        {"dark again", ondrel::testfix::hostPalette(true), true},
    };
    for (const auto& c : palettes) {
        for (bool edit : {false, true}) {
            const auto measured = texts(e, c.palette, edit);
            ASSERT_GE(measured.size(), 3u) << c.name;
            for (const auto& [text, m] : measured) {
                EXPECT_GE(m.ratio, 4.5) << c.name << (edit ? ", Edit: " : ", Play: ") << text << " ink "
                                        << m.ink.name().toStdString() << " on " << m.ground.name().toStdString();
                // On a dark palette the texts keep the palette's bright text.
                if (c.dark && text != "caption")
                    EXPECT_GE(wcagLuminance(m.ink), wcagLuminance(QColor(230, 230, 232))) << c.name << ": " << text;
            }
        }
    }
}

} // namespace
} // namespace fmtest::contrast
