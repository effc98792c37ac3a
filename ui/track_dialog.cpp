// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/track_dialog.h"

#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/extensions.h"
#include "platform/resource.h"
#include "platform/user_extensions.h"
#include "report/log.h"
#include "settings/app_config.h"
#include "track/capture_track.h"
#include "track/gpx_writer.h"
#include "track/track_tagging.h"
#include "ui/capture_watcher.h"
#include "ui/resource_ids.h"
#include "ui/result_list.h"

namespace {

// Runs the dialog that tags photos from a GPX track. The handlers put what the user chose into
// State and finish with Recompute, which plans the photos against the track and has ShowPreview
// show the counts and enable or disable the Tag button. OnTag then locks the inputs and starts a
// timer, whose slices pass the photos one by one to TagOne until the last closes the dialog. State
// is made at WM_INITDIALOG and freed at WM_DESTROY, and the command handlers use it without a null
// check, so none may run outside that span.
constexpr int kWordCapacity = 80;
constexpr int kNumberCapacity = 24;
// The tagging runs in slices on this timer, each at most kSliceMs long, so that the window stays
// responsive and the list (the UI thread's alone) takes each line as it comes.
constexpr UINT_PTR kSliceTimer = 1;
constexpr UINT kSliceEveryMs = 10;
constexpr DWORD kSliceMs = 40;

// What the dialog stands at; one dialog at a time, on the UI thread.
struct Choice {
    // Runs parallel to times and timed: whoever replaces the photos must call TakePhotos before
    // Recompute, which uses one index for all three.
    std::vector<std::u16string> photos;
    // Each photo's camera time, read once for the previews; false where it cannot be read.
    std::vector<PhotoTime> times;
    std::vector<bool> timed;
    // The plural form's string id; CountWords swaps in the singular when the count is shown.
    UINT photosWhat = IDS_TRACK_NO_FIX_PHOTOS;
    std::vector<std::u16string> offered; // the capture's tracks, newest first
    // Empty while no track is chosen; a path that failed to read stays here, with trackFailure
    // saying why.
    std::u16string trackPath;
    GpxTrack track;
    Reason trackFailure; // of the track at trackPath
    bool offsetTyped = false;
    // Counts only while offsetTyped is set; GivenOffset hides it otherwise.
    UtcMillis offset = 0;
    MatchLimits limits;
    bool numbers = true; // the offset and the gap read as seconds
    int willTag = 0;
    int willRefuse = 0;
    std::size_t next = 0; // while tagging, the photo to do next
    bool running = false;
};
std::unique_ptr<Choice> State;

void LoadText(UINT id, WCHAR* text, int cch)
{
    // A string that cannot be loaded leaves an empty text, so callers can print the buffer without
    // a check.
    if (LoadStringW(GetModuleHandleW(nullptr), id, text, cch) == 0)
        text[0] = 0;
}

// The words after a count of photos, which English says apart for one.
UINT CountWords(UINT many, int count)
{
    struct Forms {
        UINT many;
        UINT one;
    };
    static constexpr Forms kForms[] = {{IDS_TRACK_NO_FIX_PHOTOS, IDS_TRACK_NO_FIX_PHOTO},
                                       {IDS_TRACK_CHOSEN_PHOTOS, IDS_TRACK_CHOSEN_PHOTO},
                                       {IDS_TRACK_FOLDER_PHOTOS, IDS_TRACK_FOLDER_PHOTO},
                                       {IDS_TRACK_PHOTOS_OF, IDS_TRACK_PHOTO_OF}};
    for (const Forms& forms : kForms) {
        // Zero takes the plural too, and an id outside the table comes back unchanged.
        if (forms.many == many && count == 1)
            return forms.one;
    }
    return many;
}

std::u16string ItemText(HWND dialog, int id)
{
    const auto length = static_cast<int>(SendDlgItemMessageW(dialog, id, WM_GETTEXTLENGTH, 0, 0));
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    GetDlgItemTextW(dialog, id, text.data(), length + 1);
    // The length asked for may exceed what was copied, so the string is cut at its terminator;
    // otherwise stray zeros would stay in it and an empty field would not test as empty.
    text.resize(static_cast<std::size_t>(lstrlenW(text.c_str())));
    return text;
}

bool IsFolder(LPCWSTR path)
{
    BY_HANDLE_FILE_INFORMATION info;
    // A path whose information cannot be read is no folder, so OnPhotosTyped goes on to treat it
    // as a file.
    return platform::GetFileInformationByPath(path, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The photos in folder by name, as the capture would take them.
std::vector<std::u16string> PhotosIn(const std::u16string& folder)
{
    std::vector<std::u16string> photos;
    std::u16string base = folder;
    // "/home/a//" becomes "/home/a", while the root keeps its single slash.
    while (base.size() > 1 && base.back() == u'/')
        base.pop_back();
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((base + u"/*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return photos;
    do {
        // For the root the base is dropped, which gives "/a.jpg" and not "//a.jpg".
        const std::u16string path = (base == u"/" ? u"" : base) + u"/" + found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsPhotoName(path.c_str()))
            photos.push_back(path);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    // The search promises no order. Sorting makes it predictable which photo supplies the offset
    // shown and in what order they are tagged.
    std::sort(photos.begin(), photos.end());
    return photos;
}

// The GPX files of the capture's tracks folder, newest first.
std::vector<std::u16string> CaptureTracks()
{
    std::vector<std::pair<struct timespec, std::u16string>> tracks;
    char folder[GpxWriter::kPathCapacity];
    // Without a folder, or with one that cannot be opened, the list is simply empty.
    DIR* listing = TracksFolder(folder, sizeof folder) ? opendir(folder) : nullptr;
    if (listing == nullptr)
        return {};
    while (const dirent* entry = readdir(listing)) {
        const std::string path = std::string(folder) + "/" + entry->d_name;
        struct stat info;
        WCHAR wide[MAX_PATH];
        // stat follows links, so a link to a regular file is offered as well; an entry whose path
        // cannot be converted is left out.
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".gpx") == 0 && stat(path.c_str(), &info) == 0 &&
            S_ISREG(info.st_mode) && platform::PathToWide(path.c_str(), wide, MAX_PATH))
            tracks.emplace_back(info.st_mtim, wide);
    }
    closedir(listing);
    // Nanoseconds decide between files changed within the same second. The newest must come first,
    // since OnInitDialog opens the front one.
    std::sort(tracks.begin(), tracks.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec : a.first.tv_nsec > b.first.tv_nsec;
    });
    std::vector<std::u16string> paths;
    for (auto& track : tracks)
        paths.push_back(std::move(track.second));
    return paths;
}

void ReadTrack(const std::u16string& path)
{
    Choice& c = *State;
    c.trackPath = path;
    char narrow[platform::kBytePathCapacity];
    // The outcome is kept and not reported here; Recompute and ShowPreview must check trackFailure
    // before they rely on the track.
    c.trackFailure = platform::WideToPath(path.c_str(), narrow, sizeof narrow)
                         ? ReadTaggingTrack(narrow, &c.track)
                         : Reason(u"the path is not UTF-8 or too long");
}

// "97", "-3600" or "97.5".
void SecondsText(UtcMillis millis, WCHAR* text)
{
    // The sign is written apart from the digits, because -500 / 1000 is 0 and would lose it; -500
    // comes out as "-0.5".
    const UtcMillis magnitude = millis < 0 ? -millis : millis;
    // Whole seconds return before the zeros are trimmed, or 100 would shrink to 1.
    if (magnitude % kMillisPerSecond == 0) {
        StringCchPrintfW(text, kNumberCapacity, u"%lld", millis / kMillisPerSecond);
        return;
    }
    StringCchPrintfW(text, kNumberCapacity, u"%hs%lld.%03d", millis < 0 ? "-" : "", magnitude / kMillisPerSecond,
                     static_cast<int>(magnitude % kMillisPerSecond));
    // 97500 is first "97.500", then "97.5". The loop stops within the decimals, as the remainder
    // is not zero here.
    for (int end = lstrlenW(text) - 1; text[end] == u'0'; --end)
        text[end] = 0;
}

// Recompute asks for a signed value for the offset and an unsigned one for the gap; false means
// the field holds no usable number.
bool ReadSeconds(HWND dialog, int id, bool signedValue, UtcMillis* millis)
{
    char narrow[kNumberCapacity];
    return platform::WideToUtf8(ItemText(dialog, id).c_str(), narrow, sizeof narrow) &&
           ParseSeconds(narrow, signedValue, millis);
}

// Where the offset the photos get came from, as its caption says it.
void OffsetCaption(const TrackPlan& plan, WCHAR* text, int cch)
{
    UINT word = IDS_TRACK_LOCAL_ZONE;
    switch (plan.source) {
    case OffsetSource::Given:
        word = IDS_TRACK_GIVEN;
        break;
    // The one caption put together from pieces, as it names the camera and how many photos the
    // offset was learned from; the others are a single string.
    case OffsetSource::CameraClock: {
        WCHAR from[kWordCapacity];
        WCHAR of[kWordCapacity];
        WCHAR in[kWordCapacity];
        LoadText(IDS_TRACK_LEARNED_FROM, from, kWordCapacity);
        LoadText(CountWords(IDS_TRACK_PHOTOS_OF, plan.learnedFrom), of, kWordCapacity);
        LoadText(IDS_TRACK_IN_TRACK, in, kWordCapacity);
        StringCchPrintfW(text, static_cast<std::size_t>(cch), u"%s %d %s %hs %s", static_cast<LPCWSTR>(from),
                         plan.learnedFrom, static_cast<LPCWSTR>(of), plan.time.camera, static_cast<LPCWSTR>(in));
        return;
    }
    case OffsetSource::TrackMedian:
        word = IDS_TRACK_MEDIAN;
        break;
    case OffsetSource::PhotoZone:
        word = IDS_TRACK_PHOTO_ZONE;
        break;
    case OffsetSource::LocalZone:
        break;
    }
    LoadText(word, text, cch);
}

// Null leaves the choice of offset to the planning, photo by photo. The pointer leads into State
// and lasts no longer than it does.
const UtcMillis* GivenOffset()
{
    return State->offsetTyped ? &State->offset : nullptr;
}

void ShowPreview(HWND dialog)
{
    const Choice& c = *State;
    WCHAR text[kListLineCapacity];
    // The checks run in this order so that the message names the first thing to put right; the
    // counts mean something only once all of them pass.
    if (!c.numbers) {
        LoadText(IDS_TRACK_BAD_NUMBER, text, kListLineCapacity);
    } else if (c.trackPath.empty()) {
        LoadText(IDS_TRACK_PICK_TRACK, text, kListLineCapacity);
    } else if (c.trackFailure.Failed()) {
        WCHAR head[kWordCapacity];
        WCHAR why[kReasonTextCapacity];
        LoadText(IDS_TRACK_NO_TRACK, head, kWordCapacity);
        c.trackFailure.Describe(why, kReasonTextCapacity);
        StringCchPrintfW(text, kListLineCapacity, u"%s %s", static_cast<LPCWSTR>(head), static_cast<LPCWSTR>(why));
    } else if (c.photos.empty()) {
        LoadText(IDS_TRACK_NO_PHOTOS, text, kListLineCapacity);
    } else {
        WCHAR tagged[kWordCapacity];
        WCHAR refused[kWordCapacity];
        LoadText(IDS_TRACK_TAGGED, tagged, kWordCapacity);
        LoadText(IDS_TRACK_REFUSED, refused, kWordCapacity);
        StringCchPrintfW(text, kListLineCapacity, u"%d %s, %d %s", c.willTag, static_cast<LPCWSTR>(tagged), c.willRefuse,
                         static_cast<LPCWSTR>(refused));
    }
    SetDlgItemTextW(dialog, IDC_TRACK_PREVIEW, text);
    // The conditions repeat those of the counts above, with running added. A count of zero to tag
    // does not disable the button: the run then gives a line for each refusal.
    EnableWindow(GetDlgItem(dialog, IDC_TRACK_TAG),
                 !c.running && c.numbers && !c.trackPath.empty() && !c.trackFailure.Failed() && !c.photos.empty()
                     ? TRUE
                     : FALSE);
}

// Each choice changed recomputes what the photos would get; an offset not typed shows the first
// photo's, and where it came from.
void Recompute(HWND dialog)
{
    Choice& c = *State;
    // A bad gap ends the test before the offset is read. The offset may then be out of date, but
    // numbers is false and nothing is planned with it.
    c.numbers = ReadSeconds(dialog, IDC_TRACK_GAP, false, &c.limits.maxGap) &&
                (!c.offsetTyped || ReadSeconds(dialog, IDC_TRACK_OFFSET, true, &c.offset));
    c.willTag = 0;
    c.willRefuse = 0;
    bool captioned = false;
    WCHAR caption[kListLineCapacity] = u"";
    // When something is lacking the loop does not run, which leaves both counts at zero and the
    // caption empty.
    const bool usable = c.numbers && !c.trackPath.empty() && !c.trackFailure.Failed();
    for (std::size_t i = 0; usable && i < c.photos.size(); ++i) {
        const TrackPlan plan = c.timed[i] ? PlanTime(c.times[i], c.track, GivenOffset(), c.limits) : TrackPlan{};
        // Exactly one counter goes up for each photo; one without a readable time is counted as
        // refused and never reaches PlanTime.
        ++(c.timed[i] && Placed(plan.match) ? c.willTag : c.willRefuse);
        // Only the first photo with a time fills the caption and the offset field; the later ones
        // are just counted, though their own offsets may differ.
        if (captioned || !c.timed[i])
            continue;
        captioned = true;
        OffsetCaption(plan, caption, kListLineCapacity);
        if (!c.offsetTyped) {
            WCHAR seconds[kNumberCapacity];
            SecondsText(plan.offset, seconds);
            SetDlgItemTextW(dialog, IDC_TRACK_OFFSET, seconds);
        }
    }
    SetDlgItemTextW(dialog, IDC_TRACK_OFFSET_WHY, caption);
    ShowPreview(dialog);
}

// The photos just chosen: their camera times read once, their count shown.
void TakePhotos(HWND dialog)
{
    Choice& c = *State;
    // Both are rebuilt in full, so no time of the previous choice can stay beside a new photo.
    c.times.assign(c.photos.size(), PhotoTime{});
    c.timed.assign(c.photos.size(), false);
    for (std::size_t i = 0; i < c.photos.size(); ++i)
        c.timed[i] = !ReadPhotoTime(c.photos[i].c_str(), &c.times[i]).Failed();
    WCHAR word[kWordCapacity];
    LoadText(CountWords(c.photosWhat, static_cast<int>(c.photos.size())), word, kWordCapacity);
    WCHAR text[kWordCapacity + kNumberCapacity];
    StringCchPrintfW(text, sizeof text / sizeof text[0], u"%d %s", static_cast<int>(c.photos.size()),
                     static_cast<LPCWSTR>(word));
    SetDlgItemTextW(dialog, IDC_TRACK_PHOTOS_WHAT, text);
}

// The photos field typed: a folder's photos, a file, or, emptied, the photos without a fix again.
void OnPhotosTyped(HWND dialog)
{
    Choice& c = *State;
    const std::u16string typed = ItemText(dialog, IDC_TRACK_PHOTOS);
    if (typed.empty()) {
        c.photos = PhotosWithoutFix();
        c.photosWhat = IDS_TRACK_NO_FIX_PHOTOS;
    } else if (IsFolder(typed.c_str())) {
        c.photos = PhotosIn(typed);
        c.photosWhat = IDS_TRACK_FOLDER_PHOTOS;
    } else {
        // The path is not checked here: if its time cannot be read, the preview counts it as
        // refused.
        c.photos = {typed};
        c.photosWhat = IDS_TRACK_CHOSEN_PHOTOS;
    }
    TakePhotos(dialog);
    Recompute(dialog);
}

// The desktop's file chooser with the words of title and filter; false when cancelled.
bool Choose(HWND dialog, UINT title, UINT filter, const std::u16string& start, bool many,
            std::vector<std::u16string>* files)
{
    WCHAR titleText[kWordCapacity];
    WCHAR filterText[kWordCapacity];
    LoadText(title, titleText, kWordCapacity);
    LoadText(filter, filterText, kWordCapacity);
    return platform::ChooseFiles(dialog, titleText, start.c_str(), filterText, many ? TRUE : FALSE, files) != FALSE;
}

void OnChooseFiles(HWND dialog)
{
    std::vector<std::u16string> files;
    if (!Choose(dialog, IDS_TRACK_PICK_PHOTOS, IDS_TRACK_PHOTO_FILTER, ItemText(dialog, IDC_TRACK_PHOTOS), true, &files))
        return;
    // The field can show one path only, so several files leave it empty. It is filled before files
    // is moved from below.
    SetDlgItemTextW(dialog, IDC_TRACK_PHOTOS, files.size() == 1 ? files.front().c_str() : u"");
    State->photos = std::move(files);
    State->photosWhat = IDS_TRACK_CHOSEN_PHOTOS;
    TakePhotos(dialog);
    Recompute(dialog);
}

void OnChooseFolder(HWND dialog)
{
    WCHAR title[kWordCapacity];
    LoadText(IDS_FOLDER_TITLE, title, kWordCapacity);
    WCHAR folder[MAX_PATH];
    if (!platform::ChooseFolder(dialog, title, ItemText(dialog, IDC_TRACK_PHOTOS).c_str(), folder, MAX_PATH))
        return;
    SetDlgItemTextW(dialog, IDC_TRACK_PHOTOS, folder);
    // Reads the folder back from the field, so that a chosen folder and a typed one take the same
    // route.
    OnPhotosTyped(dialog);
}

void OnTrackTyped(HWND dialog)
{
    // The file is read anew at each edit, so a half-typed path shows as a failure until it is
    // complete.
    ReadTrack(ItemText(dialog, IDC_TRACK_GPX));
    Recompute(dialog);
}

void OnTrackPicked(HWND dialog)
{
    // The index is looked up in offered, which filled the list in the same order, because the
    // field may still hold the old text at this point. No selection gives -1, which the cast turns
    // into a huge index that the bound below rejects.
    const auto index = static_cast<std::size_t>(SendDlgItemMessageW(dialog, IDC_TRACK_GPX, CB_GETCURSEL, 0, 0));
    if (index >= State->offered.size())
        return;
    ReadTrack(State->offered[index]);
    Recompute(dialog);
}

void OnBrowseTrack(HWND dialog)
{
    std::vector<std::u16string> files;
    if (!Choose(dialog, IDS_TRACK_PICK_TRACK, IDS_TRACK_GPX_FILTER, State->trackPath, false, &files))
        return;
    SetDlgItemTextW(dialog, IDC_TRACK_GPX, files.front().c_str());
    OnTrackTyped(dialog);
}

// One photo tagged, or its line saying why not.
void TagOne(const std::u16string& photo)
{
    const Choice& c = *State;
    const LPCWSTR fileName = photo.c_str() + FileNameIndex(photo.c_str());
    const std::u16string trackName = c.trackPath.substr(static_cast<std::size_t>(FileNameIndex(c.trackPath.c_str())));
    WCHAR track[kReadableNameCapacity];
    ReadableName(trackName.c_str(), track);
    // Read again: the photo may have changed since the preview.
    TrackPlan plan{};
    // Uses the track as it was read into State and the same offset and limits as the preview, so
    // the result differs from it only if the photo itself has changed.
    const Reason failure = PlanPhoto(photo.c_str(), c.track, GivenOffset(), c.limits, &plan);
    if (!failure.Failed() && Placed(plan.match)) {
        GpsFix fix{};
        FixFromPoint(plan.match.position, &fix);
        WCHAR how[kListLineCapacity];
        StringCchPrintfW(how, kListLineCapacity, u"from the track %s", static_cast<LPCWSTR>(track));
        WriteTaggedCopy(photo.c_str(), fix, plan.match.position.time, how);
        return;
    }
    WCHAR why[kReasonTextCapacity];
    // Two different endings: a photo that could not be planned gives its failure and counts as
    // Failed, while one that was planned but found no place in the track gives the refusal and
    // counts as NoFix.
    if (failure.Failed()) {
        failure.Describe(why, kReasonTextCapacity);
    } else {
        char refusal[kReasonTextCapacity];
        RefusalText(plan, c.limits, "the maximum gap", refusal, sizeof refusal);
        if (!platform::Utf8ToWide(refusal, why, kReasonTextCapacity))
            why[0] = 0;
    }
    WCHAR name[kReadableNameCapacity];
    ReadableName(fileName, name);
    WCHAR line[kListLineCapacity];
    StringCchPrintfW(line, kListLineCapacity, u"photo %s not tagged from the track %s: %s", static_cast<LPCWSTR>(name),
                     static_cast<LPCWSTR>(track), static_cast<LPCWSTR>(why));
    AddResult(ResultLine{failure.Failed() ? Outcome::Failed : Outcome::NoFix, line, name, nullptr, nullptr});
}

void SetInputsEnabled(HWND dialog, BOOL enabled)
{
    // The close button is not among them, so a run can be stopped. The rest must stay disabled
    // while it lasts, since next is an index into photos and a new choice would replace them.
    for (const int id : {IDC_TRACK_PHOTOS, IDC_TRACK_FILES, IDC_TRACK_FOLDER, IDC_TRACK_GPX, IDC_TRACK_BROWSE,
                         IDC_TRACK_OFFSET, IDC_TRACK_GAP, IDC_TRACK_TAG})
        EnableWindow(GetDlgItem(dialog, id), enabled);
}

// One slice of the tagging; the last closes the dialog, the lines being in the list.
void OnSlice(HWND dialog)
{
    Choice& c = *State;
    const DWORD start = GetTickCount();
    // Takes at least one photo, however long it lasts, so each slice makes progress; photos must
    // not be empty. At 15 ms a photo, the time is checked at 15, 30 and 45 ms, and the slice ends
    // after three.
    do {
        TagOne(c.photos[c.next++]);
    } while (c.next < c.photos.size() && GetTickCount() - start < kSliceMs);
    SendDlgItemMessageW(dialog, IDC_TRACK_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(c.next), 0);
    // The timer keeps running and brings the next slice.
    if (c.next < c.photos.size())
        return;
    KillTimer(dialog, kSliceTimer);
    c.running = false;
    EndDialog(dialog, IDOK);
}

void OnTag(HWND dialog)
{
    Choice& c = *State;
    Log(u"tagging %d photos from the track %s\n", static_cast<int>(c.photos.size()), c.trackPath.c_str());
    // Set before the timer starts, because the WM_TIMER handler ignores ticks while running is
    // false.
    c.running = true;
    c.next = 0;
    SetInputsEnabled(dialog, FALSE);
    SendDlgItemMessageW(dialog, IDC_TRACK_PROGRESS, PBM_SETRANGE32, 0, static_cast<LPARAM>(c.photos.size()));
    SendDlgItemMessageW(dialog, IDC_TRACK_PROGRESS, PBM_SETPOS, 0, 0);
    // Without a timer the photos are done at once, the window waiting.
    if (SetTimer(dialog, kSliceTimer, kSliceEveryMs, nullptr) == 0) {
        // OnSlice clears running after the last photo, which ends the loop.
        while (c.running)
            OnSlice(dialog);
    }
}

BOOL OnInitDialog(HWND dialog)
{
    // Comes first, as the steps below and the handlers they call all work on State.
    State = std::make_unique<Choice>();
    WCHAR title[kWordCapacity];
    LoadText(IDS_TRACK_TITLE, title, kWordCapacity);
    SendMessageW(dialog, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title));
    WCHAR gap[kNumberCapacity];
    StringCchPrintfW(gap, kNumberCapacity, u"%lu", Config.GetMaxGapSeconds());
    SetDlgItemTextW(dialog, IDC_TRACK_GAP, gap);
    State->offered = CaptureTracks();
    for (const std::u16string& track : State->offered)
        SendDlgItemMessageW(dialog, IDC_TRACK_GPX, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(track.c_str()));
    if (!State->offered.empty()) {
        // Setting the selection from code sends no CBN_SELCHANGE, so the field is filled and the
        // track read explicitly.
        SendDlgItemMessageW(dialog, IDC_TRACK_GPX, CB_SETCURSEL, 0, 0);
        SetDlgItemTextW(dialog, IDC_TRACK_GPX, State->offered.front().c_str());
        ReadTrack(State->offered.front());
    }
    // Comes last because it ends in the first Recompute, which needs the gap and the track in
    // place.
    OnPhotosTyped(dialog);
    return TRUE;
}

void OnCommand(HWND dialog, WORD id, WORD code)
{
    switch (id) {
    case IDC_TRACK_PHOTOS:
        if (code == EN_CHANGE)
            OnPhotosTyped(dialog);
        break;
    case IDC_TRACK_FILES:
        OnChooseFiles(dialog);
        break;
    case IDC_TRACK_FOLDER:
        OnChooseFolder(dialog);
        break;
    case IDC_TRACK_GPX:
        // A typed path is read from the field, a picked one from the list.
        if (code == CBN_EDITCHANGE)
            OnTrackTyped(dialog);
        else if (code == CBN_SELCHANGE)
            OnTrackPicked(dialog);
        break;
    case IDC_TRACK_BROWSE:
        OnBrowseTrack(dialog);
        break;
    case IDC_TRACK_OFFSET:
        // Emptied, each photo gets its own offset again.
        if (code == EN_CHANGE) {
            // From here on a typed offset applies to all the photos.
            State->offsetTyped = !ItemText(dialog, IDC_TRACK_OFFSET).empty();
            Recompute(dialog);
        }
        break;
    case IDC_TRACK_GAP:
        if (code == EN_CHANGE)
            Recompute(dialog);
        break;
    case IDC_TRACK_TAG:
        OnTag(dialog);
        break;
    case IDC_TRACK_CLOSE:
        // Photos done so far keep their copies and lines.
        KillTimer(dialog, kSliceTimer);
        EndDialog(dialog, IDCANCEL);
        break;
    default:
        break;
    }
}

} // namespace

INT_PTR TrackDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(dialog);
    case WM_COMMAND:
        OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_TIMER:
        // A tick already queued can still arrive after the last slice has ended the run.
        if (wParam == kSliceTimer && State != nullptr && State->running)
            OnSlice(dialog);
        return TRUE;
    case WM_DESTROY:
        // Freed here and not beside EndDialog: the loop in OnTag still reads running after OnSlice
        // has ended the dialog.
        State.reset();
        return FALSE;
    }
    return FALSE;
}
