/*
 * Reduces the audio an editor holds to at most 1024 pairs of lowest and highest sample and draws
 * them as a wave about a centre line. The dialog hands the editor on to its display, which keeps
 * the pairs and the frame count, so that painting does not need the editor. The pairs are fitted
 * to the width in pixels at each painting.
 */
#include "tools/processor/frmAudioEditor.h"

#include <QGroupBox>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "tools/common/AudioEditor2.h"
#include "platform/controls/GraphicsRenderer.h"
#include "tools/common/ToolColours.h"
#include "common/widgets/WidgetDesign.h"

namespace processor {

namespace {

constexpr int kColumns = 1024;
// The display's own colours: a blue wave on a light stone ground.
const QColor kGround(226, 215, 207);
const QColor kWave(124, 118, 207);
const QColor kCentre(0, 0, 255);

}  // namespace

EditorWaveDisplay::EditorWaveDisplay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ctlEditor"));
    setMinimumHeight(60);
}

void EditorWaveDisplay::ShowAudio(const AudioEditor2& editor) {
    peaks_.clear();
    frames_ = editor.Length();
    const std::vector<int16_t>& samples = editor.Samples();
    const int channels = editor.Channels();
    if (frames_ <= 0 || channels <= 0) return update();
    // No more columns than frames, so each column holds at least one frame and minmax_element gets
    // no empty range, whose result could not be dereferenced.
    const qint64 columns = std::min<qint64>(kColumns, frames_);
    peaks_.reserve(size_t(columns));
    for (qint64 c = 0; c < columns; ++c) {
        // A column starts where the one before it ended, so no frame is left out: of 2500 frames,
        // column 0 takes 0 and 1, column 1 takes 2 and 3.
        const size_t from = size_t(frames_ * c / columns) * size_t(channels);
        const size_t to = size_t(frames_ * (c + 1) / columns) * size_t(channels);
        const auto [low, high] = std::minmax_element(samples.begin() + ptrdiff_t(from), samples.begin() + ptrdiff_t(to));
        peaks_.emplace_back(*low / 32768.0f, *high / 32768.0f);
    }
    update();
}

void EditorWaveDisplay::Clear() {
    peaks_.clear();
    frames_ = 0;
    update();
}

void EditorWaveDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kGround);
    const double middle = height() / 2.0;
    painter.setPen(kCentre);
    painter.drawLine(QPointF(0, middle), QPointF(width(), middle));
    if (peaks_.empty()) return;
    painter.setPen(kWave);
    for (int x = 0; x < width(); ++x) {
        // The index stays below the size: with 1024 pairs on 400 pixels, x = 399 takes pair 1021.
        const auto& [low, high] = peaks_[size_t(qint64(x) * qint64(peaks_.size()) / width())];
        painter.drawLine(QPointF(x, middle - high * middle), QPointF(x, middle - low * middle));
    }
}

frmAudioEditor::frmAudioEditor(QWidget* owner, GraphicsRenderer* renderer) : QDialog(owner) {
    setObjectName(QStringLiteral("frmAudioEditor"));
    setWindowTitle(QStringLiteral("Audio Preview"));
    // A fixed tool window without a control box: the batch alone closes it.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(WidgetDesign::Px(7605), WidgetDesign::Px(2610));
    auto* layout = new QVBoxLayout(this);
    fraPreview = new QGroupBox(QStringLiteral("Preview:"), this);
    fraPreview->setObjectName(QStringLiteral("fraPreview"));
    ctlEditor = new EditorWaveDisplay(fraPreview);
    (new QVBoxLayout(fraPreview))->addWidget(ctlEditor);
    layout->addWidget(fraPreview);
    ApplyColours(renderer);
}

void frmAudioEditor::ShowAudio(const AudioEditor2& editor) {
    ctlEditor->ShowAudio(editor);
    // repaint() draws before it returns, where update() would wait for the event loop.
    if (isVisible()) repaint();
}

void frmAudioEditor::ApplyColours(GraphicsRenderer* renderer) {
    if (!renderer) return;
    PaintOnColour(this, renderer->BackColour());
    PaintOnColour(fraPreview, renderer->FrameColour());
}

}  // namespace processor
