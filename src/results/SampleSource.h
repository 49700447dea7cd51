#pragma once

#include "previews/PreviewCache.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

// How well a face covers a sample text: the text drawn (the typed text, or
// the face's own characters when it has none of them), and how many visible
// characters of the typed text it lacks.
struct SamplePlan {
    QString text;
    int missing = 0;
    int total = 0;
    bool swapped = false;
    bool operator==(const SamplePlan&) const = default;
};

// One family's sample as a cell asks for it: the preview, and the display
// scale and appearance it is shown in.
struct SampleRequest : PreviewRequest {
    double scale = 1; // device pixels per pixel
    bool dark = false;
};

// Where the results list gets its samples: rendered images, the coverage
// plan of a face and the width a text needs. The list asks only for the
// cells on screen; an image that is not ready yet is rendered in the
// background and announced with sampleReady.
class SampleSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The image for the request when it is ready; otherwise nothing, and it
    // is rendered unless it no longer is wanted when its turn comes. A cell
    // that still shows an older picture (`showsPicture`) has it rendered
    // only once its requests rest, so a slider drag renders only the value it
    // stops on.
    virtual std::optional<QImage> sample(const SampleRequest& request, bool showsPicture) = 0;
    // Forgets the pending renders of requests that are not in this call's
    // batch: the cells scrolled away. Called after each painting.
    virtual void keepOnly(const std::vector<SampleRequest>& wanted) = 0;
    // The face's plan for a text as the face's last render made it; nothing
    // before that, or when the face cannot be opened. Never opens a face:
    // plans come with the samples.
    virtual std::optional<SamplePlan> plan(const QString& path, qint64 faceIndex, const QString& text,
                                           bool forceTyped) = 0;
    // The width in ems that a sample of the text needs (4 to 12). A source
    // that measures it in the background answers with its last measure
    // meanwhile and announces the new one with referenceWidthReady.
    virtual double referenceWidth(const QString& text) = 0;

signals:
    void sampleReady();
    void referenceWidthReady();
};

// A source with no samples: empty frames, no plans, the narrowest width.
class NoSamples final : public SampleSource {
    Q_OBJECT
public:
    using SampleSource::SampleSource;
    std::optional<QImage> sample(const SampleRequest&, bool) override { return std::nullopt; }
    void keepOnly(const std::vector<SampleRequest>&) override {}
    std::optional<SamplePlan> plan(const QString&, qint64, const QString&, bool) override { return std::nullopt; }
    double referenceWidth(const QString&) override { return 4; }
};
