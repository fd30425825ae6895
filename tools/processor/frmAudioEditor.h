#pragma once
// The "Audio Preview" window of the audio batch: the wave of the cart being processed, from
// the editor that holds it. It lives for one batch, owned by the progress window.
#include <QDialog>
#include <QString>
#include <utility>
#include <vector>

class AudioEditor2;
class GraphicsRenderer;
class QGroupBox;

namespace processor {

// The editor's wave display: the peaks of the audio, one pair per column.
class EditorWaveDisplay : public QWidget {
    Q_OBJECT
public:
    explicit EditorWaveDisplay(QWidget* parent = nullptr);
    // Takes the peaks of the editor's audio (none when nothing is open).
    void ShowAudio(const AudioEditor2& editor);
    void Clear();
    // Lowest and highest sample of each column, full scale 1.
    const std::vector<std::pair<float, float>>& Peaks() const { return peaks_; }
    qint64 Frames() const { return frames_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::pair<float, float>> peaks_;
    qint64 frames_ = 0;
};

class frmAudioEditor : public QDialog {
    Q_OBJECT
public:
    explicit frmAudioEditor(QWidget* owner, GraphicsRenderer* renderer = nullptr);

    // Shows the audio the editor holds now and repaints at once.
    void ShowAudio(const AudioEditor2& editor);
    void ApplyColours(GraphicsRenderer* renderer);

    QGroupBox* fraPreview = nullptr;
    EditorWaveDisplay* ctlEditor = nullptr;
};

}  // namespace processor
