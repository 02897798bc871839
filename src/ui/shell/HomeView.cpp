/*
 * Builds the home page once, as a tree of widgets inside a scroll area, and afterwards refills it
 * from the model. A `changed` signal goes to schedule(), which queues a single refresh(); that
 * reads the model anew, updates the header, the banner and the tile values, and replaces the rows
 * where needed. Input goes the other way: buttons and rows call the model's actions, and the page
 * follows when the model signals back. Pills and rows sit in layouts of their own, so
 * clearLayout() can empty those without touching the widgets around them.
 */
#include "ui/shell/HomeView.h"

#include "ui/shell/Card.h"
#include "ui/shell/Capsule.h"
#include "ui/shell/Divider.h"
#include "ui/shell/EmptyStateView.h"
#include "ui/shell/EventRow.h"
#include "ui/shell/QuickInstallRow.h"
#include "ui/shell/SectionLabel.h"
#include "ui/shell/SettingsCommand.h"
#include "ui/shell/StatTile.h"
#include "ui/shell/StatusDot.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tmk {

namespace {

// `opacity` runs from 0, clear, to 1, solid.
QColor white(double opacity)
{
    QColor colour(Qt::white);
    colour.setAlphaF(float(opacity));
    return colour;
}

// Plain label text is drawn in the WindowText role, so only that role is replaced in a copy of the
// label's palette. The colour is fixed at the time of the call.
void colourLabel(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Empties a layout but keeps the layout itself, so the caller can fill it again at once. Nested
// layouts are emptied first and then deleted, which is how the indented dividers of the latest
// calls go away.
void clearLayout(QLayout* layout)
{
    // Taking an item moves the later ones down, so index 0 is right each time; takeAt() gives null
    // once the layout is empty.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the widget is hidden now; otherwise it would
            // stay on screen beside its replacement. The delay also lets a widget whose own signal
            // led here finish its handler.
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout* inner = item->layout())
            clearLayout(inner);
        // takeAt() passes ownership of the item to the caller. For a widget this frees just the
        // wrapper, for a nested layout it frees the layout, and a stretch has nothing else to
        // free.
        delete item;
    }
}

// A text with its symbol on a capsule of translucent white, as a push button.
class CapsuleButton : public QPushButton {
public:
    explicit CapsuleButton(QWidget* parent) : QPushButton(parent)
    {
        setFont(Theme::font(Theme::TextStyle::Callout, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }
    void setSymbol(const QString& symbol)
    {
        m_symbol = symbol;
        updateGeometry();
        update();
    }
    // Has to agree with the offsets in paintEvent(), which draws everything itself. With a font
    // height of 20 and a text 60 wide it gives 14 + 20 + 6 + 60 + 14 = 114 by 38: the icon starts
    // at 14, the text at 40, and 14 remain on the right.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {14 + metrics.height() + 6 + metrics.horizontalAdvance(text()) + 14, metrics.height() + 18};
    }
    // Equal to the hint, so a narrow window takes width from the header's texts and not from the
    // button's label.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A radius of half the height turns both ends into half circles at any font size.
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, white(isDown() ? 0.3 : 0.2));
        // The style's own focus frame is not drawn, since the base paintEvent() is not called;
        // this outline is the keyboard user's only sign of focus.
        if (hasFocus()) {
            painter.setPen(QPen(white(0.8), 1.5));
            painter.drawPath(capsule);
        }
        const QFontMetrics metrics(font());
        const int side = metrics.height();
        const QPixmap icon = symbols::icon(m_symbol, Qt::white).pixmap(side, side);
        painter.drawPixmap(QRect(14, (height() - side) / 2, side, side), icon);
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(QRect(14 + side + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QString m_symbol;
};

// The white disc with the state's symbol.
class Disc : public QWidget {
public:
    // Equal sides are what make the ellipse drawn over the whole rect a circle.
    explicit Disc(QWidget* parent) : QWidget(parent) { setFixedSize(74, 74); }
    void setSymbol(const QString& symbol)
    {
        m_symbol = symbol;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.18));
        painter.drawEllipse(rect());
        // The glyph scales with the disc: 0.43 * 74 = 31.82 rounds to 32, which leaves (74 - 32) /
        // 2 = 21 on each side.
        const int glyph = qRound(0.43 * width());
        const QPixmap icon = symbols::icon(m_symbol, Qt::white).pixmap(glyph, glyph);
        painter.drawPixmap(QRect((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph), icon);
    }

private:
    QString m_symbol;
};

// A full-width button row with its own painted background.
class BannerButton : public QWidget {
public:
    // Run on a click or on a key press. It may be empty: both handlers test it first, as calling
    // an empty std::function throws.
    std::function<void()> action;

    explicit BannerButton(QWidget* parent) : QWidget(parent)
    {
        // A plain QWidget takes no keyboard focus by default; without this, Tab would skip the
        // banner and keyPressEvent() would not be reached.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The pen is one pixel wide and centred on the path, so the half pixel inset keeps the
        // whole border inside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        QColor fill = Theme::amber();
        fill.setAlphaF(0.12f);
        painter.fillPath(shape, fill);
        QColor border = Theme::amber();
        border.setAlphaF(hasFocus() ? 0.8f : 0.35f);
        painter.setPen(QPen(border, 1));
        painter.drawPath(shape);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release and not on press, and only with the pointer still inside, so a user can
        // drag off the banner to cancel.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action)
            action();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && action)
            action();
        else
            QWidget::keyPressEvent(event);
    }
};

// Tiles in as many columns of at least `minWidth` as fit, re-laid on each resize.
class TileGrid : public QWidget {
public:
    TileGrid(int minWidth, int spacing, QWidget* parent) : QWidget(parent), m_minWidth(minWidth), m_grid(new QGridLayout(this))
    {
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setSpacing(spacing);
    }
    void add(QWidget* tile)
    {
        m_tiles.append(tile);
        // Places all tiles again, because one more tile can raise the limit that columnsFor() sets
        // by their number.
        place(columnsFor(width()));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const int columns = columnsFor(width());
        // A resize that keeps the column count needs no new placing; the equal stretches already
        // share out the new width.
        if (columns != m_columns)
            place(columns);
    }

private:
    int columnsFor(int width) const
    {
        const int spacing = m_grid->horizontalSpacing();
        // n columns need n * minWidth + (n - 1) * spacing, so one spacing is added to the width
        // before dividing. With 200 and 16, a width of 848 gives 864 / 216 = 4 columns, and 847
        // gives 3. Below one tile's width the result is still 1.
        const int fit = qMax(1, (width + spacing) / (m_minWidth + spacing));
        // No more columns than tiles, so on a wide page the tiles grow instead of leaving empty
        // cells. The inner maximum keeps the result at 1 while there are no tiles, as place()
        // divides by it.
        return qMin<int>(fit, qMax<qsizetype>(1, m_tiles.size()));
    }
    void place(int columns)
    {
        // Takes the tiles out of their cells without deleting them; they remain children of this
        // widget.
        for (QWidget* tile : m_tiles)
            m_grid->removeWidget(tile);
        // A QGridLayout does not drop columns once it has them. Going from 5 to 3, columns 3 and 4
        // would keep their stretch and hold width with nothing in them.
        for (int c = 0; c < m_grid->columnCount(); ++c)
            m_grid->setColumnStretch(c, 0);
        // Fills row by row: with 3 columns, tile 4 goes to row 1, column 1.
        for (qsizetype i = 0; i < m_tiles.size(); ++i)
            m_grid->addWidget(m_tiles[i], int(i / columns), int(i % columns));
        for (int c = 0; c < columns; ++c)
            m_grid->setColumnStretch(c, 1);
        m_columns = columns;
    }

    int m_minWidth;
    QGridLayout* m_grid;
    QList<QWidget*> m_tiles;
    // 0 before the first placing, a value columnsFor() does not return.
    int m_columns = 0;
};

} // namespace

// The status header: painted surface, disc, texts and pills, and the pause button.
class HomeHeader : public QWidget {
public:
    // Sets up the widgets without their content: texts, symbols, pills and the shadow colour come
    // with refresh(). The model is held by reference and has to outlive the header.
    explicit HomeHeader(HomeModel& model, QWidget* parent) : QWidget(parent), m_model(model)
    {
        setObjectName(QStringLiteral("homeHeader"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(28, 28, 28, 28);
        row->setSpacing(22);
        m_disc = new Disc(this);
        row->addWidget(m_disc, 0, Qt::AlignVCenter);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        m_title = new QLabel(this);
        m_title->setObjectName(QStringLiteral("homeTitle"));
        // Shows the text as it is; by default a QLabel would interpret something that looks like
        // markup.
        m_title->setTextFormat(Qt::PlainText);
        m_title->setFont(Theme::font(Theme::TextStyle::Title, QFont::Bold));
        colourLabel(m_title, Qt::white);
        texts->addWidget(m_title);
        m_subtitle = new QLabel(this);
        m_subtitle->setObjectName(QStringLiteral("homeSubtitle"));
        m_subtitle->setTextFormat(Qt::PlainText);
        m_subtitle->setWordWrap(true);
        m_subtitle->setFont(Theme::font(Theme::TextStyle::Callout));
        colourLabel(m_subtitle, white(0.85));
        texts->addWidget(m_subtitle);
        texts->addSpacing(4);
        m_pills = new QHBoxLayout;
        m_pills->setSpacing(8);
        texts->addLayout(m_pills);
        row->addLayout(texts, 1);

        row->addSpacing(12);
        m_pause = new CapsuleButton(this);
        m_pause->setObjectName(QStringLiteral("pauseButton"));
        // Only tells the model. The label and colours change when the model's `changed` leads to a
        // refresh, so the button does not run ahead of the real state.
        connect(m_pause, &QPushButton::clicked, this, [this] { m_model.togglePause(); });
        row->addWidget(m_pause, 0, Qt::AlignVCenter);

        m_shadow = new QGraphicsDropShadowEffect(this);
        m_shadow->setBlurRadius(36);
        m_shadow->setOffset(0, 8);
        // The widget takes ownership of the effect. It applies to the header together with its
        // children, and the shadow falls around the painted rounded shape.
        setGraphicsEffect(m_shadow);
    }

    // Brings the header in line with the model. It has to run once before the header is shown, and
    // again after each change.
    void refresh()
    {
        // Kept as a copy for paintEvent(), so a repaint between two refreshes matches the texts on
        // show.
        m_paused = m_model.paused();
        const HomeModel::Status status = m_model.status();
        m_disc->setSymbol(m_paused ? QStringLiteral("pause.fill") : QStringLiteral("powerplug.portrait.fill"));
        m_title->setText(status.title);
        m_subtitle->setText(status.subtitle);
        m_pause->setText(HomeModel::pauseLabel(m_paused));
        m_pause->setSymbol(HomeModel::pauseSymbol(m_paused));
        m_pause->setToolTip(HomeModel::pauseToolTip(m_paused));
        m_pause->setAccessibleName(HomeModel::pauseLabel(m_paused));
        m_pause->setAccessibleDescription(HomeModel::pauseToolTip(m_paused));

        // The pills and the stretch behind them are made anew each time, so the stretch has to be
        // added again below.
        clearLayout(m_pills);
        const Capsule::Look look{Theme::font(Theme::TextStyle::Caption, QFont::DemiBold), 10, 5, 0.18};
        const std::pair<QString, QString> pills[] = {
            {status.pill, status.pillSymbol},
            {m_model.connectionsPill(), QStringLiteral("point.3.filled.connected.trianglepath.dotted")},
            {m_model.activeAppsPill(), QStringLiteral("sparkles")},
        };
        int i = 0;
        for (const auto& [text, symbol] : pills) {
            auto* pill = new Capsule(text, symbol, Qt::white, look, this);
            pill->setObjectName(QStringLiteral("homePill%1").arg(i++));
            m_pills->addWidget(pill);
        }
        // Takes the spare width, so the pills stay together on the left.
        m_pills->addStretch();

        QColor shadow = Theme::indigo();
        // Paused, the shadow is made fully transparent; the effect itself stays in place.
        shadow.setAlphaF(m_paused ? 0.0f : 0.25f);
        m_shadow->setColor(shadow);
        // The background depends on `m_paused`, and changing the child widgets does not by itself
        // repaint all of it.
        update();
    }

    bool paused() const { return m_paused; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        QPainterPath shape;
        shape.addRoundedRect(box, 22, 22);
        // The circles below reach past the edges; the clip cuts them off along the rounded
        // corners.
        painter.setClipPath(shape);
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        if (m_paused) {
            QColor grey = Theme::current().systemGray;
            grey.setAlphaF(0.8f);
            gradient.setColorAt(0, grey);
            grey.setAlphaF(0.55f);
            gradient.setColorAt(1, grey);
            // An opaque base, so the translucent grey reads the same on any window colour.
            painter.fillPath(shape, QColor(90, 90, 96));
        } else {
            gradient.setColorAt(0, Theme::indigo());
            gradient.setColorAt(1, Theme::purple());
        }
        painter.fillPath(shape, gradient);
        painter.setPen(Qt::NoPen);
        // Two soft circles from the top-trailing corner.
        painter.setBrush(white(0.08));
        // The centre is 60 left of the right edge and 30 below the top. With a radius of 150 the
        // circle runs 90 past the right edge and 120 above the top, so only part of it shows.
        painter.drawEllipse(QPointF(box.right() - 150 + 90, box.top() + 150 - 120), 150, 150);
        painter.setBrush(white(0.06));
        // The centre is again 60 from the right edge but 190 down, so this circle overlaps the
        // lower part of the first one.
        painter.drawEllipse(QPointF(box.right() - 100 + 40, box.top() + 100 + 90), 100, 100);
    }

private:
    HomeModel& m_model;
    bool m_paused = false;
    Disc* m_disc;
    QLabel* m_title;
    QLabel* m_subtitle;
    QHBoxLayout* m_pills;
    CapsuleButton* m_pause;
    QGraphicsDropShadowEffect* m_shadow;
};

// Builds the fixed parts from top to bottom, then connects to the model and fills them. Only
// `options.model` is moved from, so `options.banner` can still be used below. The model is a child
// of the view and goes with it.
HomeView::HomeView(Options options, QWidget* parent) : QWidget(parent), m_model(new HomeModel(std::move(options.model), this))
{
    setObjectName(QStringLiteral("homeView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("homeScroll"));
    // The page follows the width of the viewport; the tile grid relies on this to choose its
    // columns.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always there, the width left for the page does not change when rows come or go,
    // and so neither does the column count.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("homePage"));
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(page);
    // Limits the content to 1100, with the padding outside it. Five tiles need 5 * 200 + 4 * 16 =
    // 1064, so at full width they fit in one row.
    column->setMaximumWidth(1100 + 2 * Theme::screenPadding);
    centring->addStretch(0);
    // Against two side stretches of 0 the column takes all the width up to its maximum; beyond
    // that the rest is split between the sides and centres it.
    centring->addWidget(column, 1);
    centring->addStretch(0);
    auto* blocks = new QVBoxLayout(column);
    blocks->setContentsMargins(Theme::screenPadding, Theme::screenPadding, Theme::screenPadding, Theme::screenPadding);
    blocks->setSpacing(22);
    // The scroll area takes ownership of the page, which was created without a parent.
    scroll->setWidget(page);

    // 1. Status header.
    m_header = new HomeHeader(*m_model, column);
    blocks->addWidget(m_header);

    // 2. The auto-approve banner's place.
    if (options.banner)
        if (QWidget* banner = options.banner(column)) {
            // The factory may also return null, in which case nothing is added and no gap is left.
            banner->setParent(column);
            blocks->addWidget(banner);
        }

    // 3. Approvals banner.
    auto* approvals = new BannerButton(column);
    approvals->setObjectName(QStringLiteral("approvalsBanner"));
    approvals->action = [this] { m_model->reviewApprovals(); };
    auto* bannerRow = new QHBoxLayout(approvals);
    bannerRow->setContentsMargins(14, 14, 14, 14);
    bannerRow->setSpacing(12);
    bannerRow->addWidget(new StatusDot(Theme::amber(), true, approvals), 0, Qt::AlignVCenter);
    m_bannerText = makeLabel(QString(), Theme::TextStyle::Callout, Tone::Primary, approvals);
    m_bannerText->setObjectName(QStringLiteral("approvalsBannerText"));
    m_bannerText->setFont(Theme::font(Theme::TextStyle::Callout, QFont::DemiBold));
    bannerRow->addWidget(m_bannerText);
    bannerRow->addStretch();
    QLabel* review = makeLabel(QStringLiteral("Review"), Theme::TextStyle::Callout, Tone::Primary, approvals);
    review->setFont(Theme::font(Theme::TextStyle::Callout, QFont::DemiBold));
    colourLabel(review, Theme::indigo());
    bannerRow->addWidget(review);
    auto* chevron = new QLabel(approvals);
    const int chevronSide = Theme::pixelSize(Theme::TextStyle::Caption);
    chevron->setPixmap(symbols::icon(QStringLiteral("chevron.right"), Theme::current().secondary).pixmap(chevronSide, chevronSide));
    bannerRow->addWidget(chevron);
    m_approvalsBanner = approvals;
    blocks->addWidget(approvals);

    // 4. Today's figures.
    auto* grid = new TileGrid(200, 16, column);
    grid->setObjectName(QStringLiteral("homeFigures"));
    // Matched to the figures by position, so the order and number here must follow figureTiles():
    // a sixth figure needs a sixth colour.
    const QColor colours[] = {Theme::indigo(), Theme::amber(), Theme::red(), Theme::purple(), Theme::sky()};
    int index = 0;
    for (const HomeModel::Figure& figure : m_model->figureTiles()) {
        auto* tile = new StatTile(figure.value, figure.label, figure.symbol, colours[index], grid);
        tile->setObjectName(QStringLiteral("figure%1").arg(index++));
        // Kept in the order of the figures, since refresh() pairs values and tiles by index.
        // Label, symbol and colour are set only here.
        m_tiles.append(tile);
        grid->add(tile);
    }
    blocks->addWidget(grid);

    // 5. Latest calls beside the first steps.
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(16);
    auto* latestColumn = new QVBoxLayout;
    latestColumn->setSpacing(12);
    auto* latestHead = new QHBoxLayout;
    latestHead->addWidget(new SectionLabel(QStringLiteral("Latest activity"), column));
    latestHead->addStretch();
    auto* openActivity = new QPushButton(QStringLiteral("Open Activity"), column);
    openActivity->setObjectName(QStringLiteral("openActivity"));
    openActivity->setFlat(true);
    openActivity->setCursor(Qt::PointingHandCursor);
    openActivity->setFont(Theme::font(Theme::TextStyle::Callout));
    connect(openActivity, &QPushButton::clicked, this, [this] { m_model->openActivity(); });
    latestHead->addWidget(openActivity);
    latestColumn->addLayout(latestHead);
    auto* latestCard = new Card(6, column);
    latestCard->setObjectName(QStringLiteral("latestCard"));
    m_latest = new QVBoxLayout;
    m_latest->setSpacing(0);
    latestCard->setContentLayout(m_latest);
    latestColumn->addWidget(latestCard);
    // Takes up the height left when the side column is the taller one, so the card is not
    // stretched.
    latestColumn->addStretch();
    bottom->addLayout(latestColumn, 1);

    auto* side = new QWidget(column);
    side->setObjectName(QStringLiteral("homeSide"));
    // The side keeps its width and the latest calls get the rest: at 1100 that is 1100 - 16 - 320
    // = 764.
    side->setFixedWidth(320);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(12);
    sideColumn->addWidget(new SectionLabel(QStringLiteral("Connect an AI app"), side));
    auto* installCard = new Card(14, side);
    installCard->setObjectName(QStringLiteral("quickInstallCard"));
    auto* installColumn = new QVBoxLayout;
    installColumn->setSpacing(10);
    installCard->setContentLayout(installColumn);
    // A layout of its own inside the card, so rebuilding the rows leaves the divider and the
    // button below them alone.
    m_quickInstall = new QVBoxLayout;
    m_quickInstall->setSpacing(10);
    installColumn->addLayout(m_quickInstall);
    installColumn->addWidget(new Divider(installCard));
    auto* allApps = new SettingsButton(QStringLiteral("All AI apps and options"), QString(), installCard);
    allApps->setObjectName(QStringLiteral("allAIApps"));
    allApps->setIcon(symbols::icon(QStringLiteral("slider.horizontal.3"), Theme::accent()));
    allApps->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    allApps->setAutoRaise(true);
    allApps->setCursor(Qt::PointingHandCursor);
    allApps->setFont(Theme::font(Theme::TextStyle::Callout));
    QPalette link = allApps->palette();
    link.setColor(QPalette::ButtonText, Theme::accent());
    allApps->setPalette(link);
    installColumn->addWidget(allApps, 0, Qt::AlignLeft);
    sideColumn->addWidget(installCard);

    auto* first = new Card(14, side);
    first->setObjectName(QStringLiteral("firstConnection"));
    auto* firstColumn = new QVBoxLayout;
    firstColumn->setSpacing(8);
    first->setContentLayout(firstColumn);
    firstColumn->addWidget(makeLabel(HomeModel::firstConnectionTitle, Theme::TextStyle::Headline, Tone::Primary, first));
    QLabel* firstText = makeLabel(HomeModel::firstConnectionText, Theme::TextStyle::Callout, Tone::Secondary, first);
    firstText->setWordWrap(true);
    firstColumn->addWidget(firstText);
    auto* add = new QPushButton(QStringLiteral("Add Connection"), first);
    add->setObjectName(QStringLiteral("addConnection"));
    add->setCursor(Qt::PointingHandCursor);
    const QColor accent = Theme::accent();
    // The colours are written into the style sheet as text. darker(120) divides the brightness by
    // 1.2 and lighter(140) multiplies it by 1.4, for the pressed fill and the focus border.
    add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 5px 14px; }"
                                      "QPushButton:pressed { background: %2; }"
                                      "QPushButton:focus { border: 2px solid %3; }")
                           .arg(accent.name(), accent.darker(120).name(), accent.lighter(140).name()));
    connect(add, &QPushButton::clicked, this, [this] { m_model->addConnection(); });
    firstColumn->addWidget(add, 0, Qt::AlignLeft);
    m_firstConnection = first;
    sideColumn->addWidget(first);
    sideColumn->addStretch();
    bottom->addWidget(side, 0, Qt::AlignTop);
    blocks->addLayout(bottom);
    blocks->addStretch();

    connect(m_model, &HomeModel::changed, this, &HomeView::schedule);
    // Comes last because refresh() uses the header, banner, tile and layout pointers, which have
    // no value until they are set above.
    refresh();
}

// Merges a burst of changes: three signals in one turn of the event loop queue one refresh. It
// also keeps the rebuild out of the code that sent the signal.
void HomeView::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Bound to `this`, so the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change signalled while it runs queues another one and
        // is not lost.
        m_scheduled = false;
        refresh();
    });
}

// Can be called at any time after construction and repeated without harm, as it sets every part
// from the model's present state and adds nothing to what was there.
void HomeView::refresh()
{
    m_header->refresh();
    const std::optional<QString> banner = m_model->bannerText();
    m_bannerText->setText(banner.value_or(QString()));
    m_approvalsBanner->setAccessibleName(banner.value_or(QString()));
    // A hidden widget takes no room in the column, so the tiles move up when nothing is waiting.
    m_approvalsBanner->setVisible(banner.has_value());
    const QList<HomeModel::Figure> figures = m_model->figureTiles();
    // Bounded by both lists; tiles are not added or removed after construction.
    for (qsizetype i = 0; i < figures.size() && i < m_tiles.size(); ++i)
        m_tiles[i]->setValue(figures[i].value);
    rebuildLatest();
    rebuildQuickInstall();
    m_firstConnection->setVisible(m_model->showsFirstConnection());
}

// Replaces all rows on each refresh, so a call whose state has changed is drawn with its new data.
void HomeView::rebuildLatest()
{
    clearLayout(m_latest);
    const QList<ActivityEvent> shown = m_model->latest();
    if (shown.isEmpty()) {
        auto* empty = new EmptyStateView(QStringLiteral("waveform.path.ecg"), HomeModel::emptyTitle, HomeModel::emptyMessage);
        empty->setObjectName(QStringLiteral("latestEmpty"));
        m_latest->addWidget(empty);
        // The empty state stands alone; the next refresh clears it like any row.
        return;
    }
    const QList<bool> dividers = HomeModel::dividersBelow(shown);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Copied for the handler below, which runs long after the local list `shown` is gone.
        const QUuid id = shown[i].id;
        // The row gets the clock as a function, so it can ask for the time again later; the
        // calendar comes from the same model.
        auto* row = new EventRow(shown[i], {.compact = false, .now = [this] { return m_model->now(); }, .calendar = m_model->calendar()});
        connect(row, &EventRow::pressed, this, [this, id] { m_model->openEvent(id); });
        m_latest->addWidget(row);
        // With three different calls the flags are true, true, false: lines between the rows and
        // none under the last.
        if (dividers[i]) {
            // A layout of its own gives the line its left indent of 52; clearLayout() removes it
            // along with the divider inside.
            auto* indent = new QHBoxLayout;
            indent->setContentsMargins(52, 0, 0, 0);
            auto* divider = new Divider;
            divider->setObjectName(QStringLiteral("latestDivider"));
            indent->addWidget(divider);
            m_latest->addLayout(indent);
        }
    }
}

// Unlike the latest calls, these rows are rebuilt only when the list of targets differs.
void HomeView::rebuildQuickInstall()
{
    // Rows keep their added flag and error while the same targets stay listed.
    const QList<AIClientTarget> targets = m_model->quickInstallTargets();
    QStringList ids;
    for (const AIClientTarget& target : targets)
        ids.append(target.id);
    // Compares ids and their order: a, b again leaves the rows alone, while b, a or a, c replaces
    // them all, a's row included. The count confirms that the layout really holds those rows. An
    // empty list on the first call matches too, and there is nothing to build.
    if (ids == m_quickInstallIDs && m_quickInstall->count() == ids.size())
        return;
    m_quickInstallIDs = ids;
    clearLayout(m_quickInstall);
    for (const AIClientTarget& target : targets)
        m_quickInstall->addWidget(new QuickInstallRow(target, m_model->setup(), this));
}

} // namespace tmk
