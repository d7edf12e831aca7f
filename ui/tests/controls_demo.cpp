// A window showing the self-drawn controls in every look and state, for screenshots.

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/Xp_ProgressBar.h"
#include "ui/chameleonButton.h"

namespace
{

// The disc and bar stay inside the 14 by 14 square, so a rim of the mask colour is left on every
// side to show whether it is let through.
QImage demoPicture()
{
    QImage picture(14, 14, QImage::Format_RGB32);
    picture.fill(qRgb(192, 192, 192)); // the mask colour: see-through
    QPainter p(&picture);
    p.setPen(QColor(0, 90, 0));
    p.setBrush(QColor(40, 170, 60));
    p.drawEllipse(1, 1, 11, 11);
    p.setBrush(QColor(255, 230, 90));
    p.drawRect(5, 4, 3, 5);
    return picture;
}

} // namespace

// Lays the buttons out as a grid, one row for each look and one column for each state, with the
// progress bars beside it. Hover, press and bar values are applied by a delayed call once the
// event loop runs.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Controls"));
    auto *outer = new QHBoxLayout(&window);

    auto *grid = new QGridLayout;
    const QStringList states = {QStringLiteral("normal"),
                                QStringLiteral("hover"),
                                QStringLiteral("pressed"),
                                QStringLiteral("disabled")};
    for (int col = 0; col < states.size(); ++col) {
        grid->addWidget(new QLabel(states.at(col)), 0, col + 1, Qt::AlignCenter);
    }
    QList<ui::chameleonButton *> hovered;
    QList<ui::chameleonButton *> pressed;
    const QImage picture = demoPicture();
    // Row 0 holds the state names and column 0 the look names, so look 1 in the normal state sits
    // at row 1, column 1.
    for (int look = 1; look <= 14; ++look) {
        grid->addWidget(new QLabel(QStringLiteral("look %1").arg(look)), look, 0);
        for (int col = 0; col < states.size(); ++col) {
            auto *b = new ui::chameleonButton;
            // Without focus no button carries a focus cue, which would spoil the comparison of the
            // looks.
            b->setFocusPolicy(Qt::NoFocus);
            b->setCaption(QStringLiteral("&Look %1").arg(look));
            b->setButtonType(look);
            b->setPictureNormal(picture);
            b->setFixedSize(112, 28);
            grid->addWidget(b, look, col + 1);
            if (col == 1) {
                hovered.append(b);
            } else if (col == 2) {
                pressed.append(b);
            } else if (col == 3) {
                b->setEnabled(false);
            }
        }
    }
    outer->addLayout(grid);

    auto *bars = new QVBoxLayout;
    QList<ui::Xp_ProgressBar *> blockBars;
    // Values run from 15 for look 0 to 99 for look 7 (15 + 7 * 12), and are set later by the same
    // formula.
    for (int look = 0; look < 8; ++look) {
        bars->addWidget(new QLabel(QStringLiteral("look %1, blocks at %2 %").arg(look).arg(15 + look * 12)));
        auto *bar = new ui::Xp_ProgressBar;
        bar->setProgressLook(look);
        bar->setFixedSize(220, 16);
        bars->addWidget(bar);
        blockBars.append(bar);
    }
    bars->addWidget(new QLabel(QStringLiteral("look 1, moving chunk after 7 steps")));
    auto *marquee = new ui::Xp_ProgressBar;
    marquee->setProgressLook(1);
    marquee->setStyle(1);
    marquee->setFixedSize(220, 16);
    bars->addWidget(marquee);
    bars->addStretch();
    outer->addLayout(bars);

    window.show();
    // States are set once the window has its final layout (a resize repaints in the normal state).
    QTimer::singleShot(200, &window, [&] {
        // The real pointer can be over one button at most, so each button in the column gets its
        // own enter event.
        for (ui::chameleonButton *b : hovered) {
            const QPointF mid(b->width() / 2.0, b->height() / 2.0);
            QEnterEvent enter(mid, mid, b->mapToGlobal(mid));
            QApplication::sendEvent(b, &enter);
        }
        for (ui::chameleonButton *b : pressed) {
            const QPointF mid(b->width() / 2.0, b->height() / 2.0);
            // No release follows, so the buttons stay drawn pressed for the screenshot.
            QMouseEvent press(QEvent::MouseButtonPress,
                              mid,
                              b->mapToGlobal(mid),
                              Qt::LeftButton,
                              Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(b, &press);
        }
        for (int look = 0; look < blockBars.size(); ++look) {
            blockBars.at(look)->setValue(15 + look * 12);
        }
        // The chunk is moved by seven separate calls, one for each step named in the label.
        for (int step = 1; step <= 7; ++step) {
            marquee->setValue(step);
        }
    });
    return app.exec();
}
