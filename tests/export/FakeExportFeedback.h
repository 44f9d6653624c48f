#pragma once
#include "export/core/ExportFeedback.h"

#include <QImage>

#include <functional>
#include <optional>
#include <vector>

// Records what an export shows and answers its question; stands in for the screens.
class FakeExportFeedback final : public ExportFeedback
{
public:
    void SetProgress(int position) override
    {
        positions.push_back(position);
        if (int(positions.size()) == cancelAtProgress)
            cancelled = true;
    }
    void SetProgressText(const QString& text) override { texts.push_back(text); }
    bool ConfirmReplace(const QStringList& existing) override
    {
        questions.push_back(existing);
        return replace;
    }
    void ShowError(const QString& text) override { errors.push_back(text); }
    void ShowNotice(const QString& text) override { notices.push_back(text); }
    bool SetClipboardText(const QString& text) override
    {
        if (clipboardFails)
            return false;
        clipboardText = text;
        return true;
    }
    bool SetClipboardPicture(const Platform::ClipboardService::PictureFiles& files) override
    {
        if (clipboardFails)
            return false;
        clipboardPictures.push_back(files);
        clipboardImages.push_back(
            QImage::fromData(files.value(Platform::ClipboardService::kPngType), "PNG"));
        return true;
    }
    void ReleaseClipboardImage() override { ++clipboardReleases; }
    bool RunAside(const std::function<bool()>& step) override
    {
        if (++asides == cancelInAside)
            cancelled = true;
        return step();
    }
    bool Cancelled() const override { return cancelled; }

    bool replace = true;
    bool clipboardFails = false;
    std::vector<int> positions;
    std::vector<QString> texts;
    std::vector<QStringList> questions;
    std::vector<QString> errors;
    std::vector<QString> notices;
    std::optional<QString> clipboardText;
    std::vector<Platform::ClipboardService::PictureFiles> clipboardPictures;
    // The pictures' PNG files, read.
    std::vector<QImage> clipboardImages;
    int clipboardReleases = 0;
    // The user gives the export up as the n-th position is set, or as the n-th step that
    // runs aside starts (the step sees it while it runs); 0: never.
    int cancelAtProgress = 0;
    int cancelInAside = 0;
    int asides = 0;
    bool cancelled = false;
};
