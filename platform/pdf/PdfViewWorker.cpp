/*
 * Runs one background thread for every open view, which reads page sizes, renders horizontal bands
 * of pages and gathers page text for each view's job. All job state that both threads touch sits
 * behind the thread's single mutex. The thread takes the most urgent task, works on it unlocked
 * and posts the result to the job's outbox. One idle callback per job then hands the whole outbox
 * to the job's receivers on the GUI thread. A worker's destructor only marks its job ended and
 * cancels its reads, and endPdfThread stops the thread when the process ends.
 */
#include "platform/pdf/PdfViewWorker.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/pdf/PdfView.h"

namespace tavo::platform {

struct PdfViewWorker::Job {
    Job(const PopplerCalls& calls, PopplerDocument* document, GCancellable* reads, int count, TextBounds bounds,
        PdfViewResults results)
        : poppler(calls),
          reads(reads),
          document(document),
          pages(count),
          textBounds(bounds),
          receiver(std::move(results)) {}

    const PopplerCalls& poppler;
    // Outlives the document, whose streams use it; cancelled from any thread.
    const std::unique_ptr<GCancellable, GObjectUnref> reads;
    // Declared after reads, so it is destroyed first and its streams never outlive the cancellable
    // they use.
    const std::unique_ptr<PopplerDocument, GObjectUnref> document;
    const int pages;
    const TextBounds textBounds;
    // Only on the GUI thread.
    const PdfViewResults receiver;

    // Only on the PDF thread.
    std::vector<PageSize> sizes;
    // Bytes of text handed back so far; once it reaches textBounds.bytes, each further page gives
    // empty text.
    std::size_t textBytes = 0;
    // Processor time spent on text so far; run compares it with textBounds.seconds after each
    // page.
    double textSeconds = 0;

    // Under the PDF thread's mutex.
    struct Result {
        // The default kind is kSizes, so the sizes task in run sets only the sizes.
        enum Kind { kSizes, kBand, kText, kTextComplete } kind = kSizes;
        std::vector<PageSize> sizes;
        PagePart part;
        Resolution resolution;
        Picture picture;
        int page = 0;
        std::string text;
        std::vector<CharacterBox> boxes;
    };
    // Set by the worker's destructor: next drops the job and deliver hands nothing more to its
    // receivers.
    bool ended = false;
    bool sizesRead = false;
    // Replaced whole by each want call and taken from the front, so the view's latest wish decides
    // the order.
    std::vector<PagePart> wanted;
    Resolution resolution;
    // Bands rendered at the current resolution, never rendered again until forget removes one or a
    // new resolution clears them all.
    std::set<PagePart> handedBack;
    bool textWanted = false;
    // The next page whose text is read; set to pages to end the gathering early.
    int textPage = 0;
    std::vector<Result> outbox;
    // Keeps one idle callback queued per job at a time; later results join the waiting outbox.
    bool deliveryQueued = false;
};

namespace {

using Job = PdfViewWorker::Job;

// The processor time this thread has used, in seconds.
double threadSeconds() {
    timespec now{};
    // Counts only this thread's processor time, so waiting for the file or the mutex does not use
    // up the text bound.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The one thread of the process that works on documents, one job's task at a time. Its end is in
// endPdfThread: a page Poppler is in cannot be left, so the thread is joined only between tasks.
class PdfThread {
public:
    static PdfThread& instance() {
        static PdfThread thread;
        // Lets endPdfThread tell whether the thread exists without calling instance and so
        // creating it.
        started = true;
        return thread;
    }
    static inline bool started = false;  // on the GUI thread only

    std::mutex mutex;

    void add(std::shared_ptr<Job> job) {
        {
            std::lock_guard lock(mutex);
            jobs_.push_back(std::move(job));
        }
        wake();
    }
    void wake() { work_.notify_one(); }

    // Takes no task from now on; true when the thread has ended, false when it is inside one.
    bool stop() {
        bool working = false;
        {
            std::lock_guard lock(mutex);
            stopping_ = true;
            working = working_;
            for (const auto& job : jobs_) {
                g_cancellable_cancel(job->reads.get());
            }
        }
        work_.notify_one();
        if (!working && thread_.joinable()) {
            thread_.join();
        }
        return !working;
    }

private:
    // thread_ is the last member, so the mutex, the condition and the flags exist before run
    // starts.
    PdfThread() : thread_([this] { run(); }) {}
    // Reached only by a process that ends without endPdfThread (a test program): it waits for the task.
    ~PdfThread() {
        if (!stop()) {
            thread_.join();
        }
    }

    enum class Task { kNone, kSizes, kBand, kText };

    // The next task, the most urgent first; under the mutex.
    std::pair<std::shared_ptr<Job>, Task> next(PagePart& part, Resolution& resolution, int& textPage) {
        std::erase_if(jobs_, [](const std::shared_ptr<Job>& job) { return job->ended; });
        for (const auto& job : jobs_) {
            if (!job->sizesRead) {
                return {job, Task::kSizes};
            }
        }
        for (const auto& job : jobs_) {
            // Parts already handed back are dropped from the list here, so a band the view still
            // holds is not rendered twice.
            while (!job->wanted.empty()) {
                part = job->wanted.front();
                job->wanted.erase(job->wanted.begin());
                if (!job->handedBack.contains(part)) {
                    resolution = job->resolution;
                    return {job, Task::kBand};
                }
            }
        }
        for (const auto& job : jobs_) {
            if (job->textWanted && job->textPage < job->pages) {
                textPage = job->textPage++;
                return {job, Task::kText};
            }
        }
        return {nullptr, Task::kNone};
    }

    void run() {
        std::unique_lock lock(mutex);
        while (true) {
            PagePart part;
            Resolution resolution;
            int textPage = 0;
            auto [job, task] = next(part, resolution, textPage);
            // Checked with the mutex held after each wake, so a stop between tasks ends the loop
            // before any new task starts.
            if (stopping_) {
                return;
            }
            if (task == Task::kNone) {
                work_.wait(lock);
                continue;
            }
            // Tells stop that a task is running, so stop does not join and block behind the
            // document.
            working_ = true;
            lock.unlock();
            Job::Result result;
            switch (task) {
                case Task::kSizes:
                    // All pages are read in one task; views see no sizes until every page has been
                    // read.
                    for (int page = 0; page < job->pages; ++page) {
                        job->sizes.push_back(pageSizeOf(job->poppler, job->document.get(), page));
                    }
                    result.sizes = job->sizes;
                    break;
                case Task::kBand:
                    result.kind = Job::Result::kBand;
                    result.part = part;
                    result.resolution = resolution;
                    result.picture = render(*job, part, resolution);
                    break;
                case Task::kText: {
                    const double before = threadSeconds();
                    result = text(*job, textPage);
                    job->textSeconds += threadSeconds() - before;
                    break;
                }
                case Task::kNone:
                    break;
            }
            lock.lock();
            working_ = false;
            if (task == Task::kSizes) {
                job->sizesRead = true;
            }
            if (task == Task::kBand) {
                // The view changed width during the render, so the band is dropped and not marked
                // handed back.
                if (job->resolution != resolution) {
                    continue;  // rendered for a width the view no longer has
                }
                job->handedBack.insert(part);
            }
            post(job, std::move(result));
            // For example, with 50 pages and a 10-second bound, if page 20 brings the total to
            // 10.2 seconds, textPage becomes 50 and the completion below is posted.
            if (task == Task::kText && job->textPage < job->pages && job->textSeconds >= job->textBounds.seconds) {
                job->textPage = job->pages;  // what was gathered is the text
            }
            // Posted once only, because next gives no more text tasks once textPage reaches pages.
            if (task == Task::kText && job->textPage >= job->pages) {
                Job::Result complete;
                complete.kind = Job::Result::kTextComplete;
                post(job, std::move(complete));
            }
        }
    }

    static Picture render(Job& job, PagePart part, Resolution resolution) {
        const PageSize size = job.sizes[static_cast<std::size_t>(part.page)];
        // Page points to device pixels across resolution.width. Band b covers device rows from b
        // times kBandRows, with at most kBandRows rows, and the last band is shorter.
        const double scale = resolution.width / size.width;
        const int rows = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
        const int bandRows = std::min(kBandRows, rows - part.band * kBandRows);
        // A band below the page's end has no picture.
        if (bandRows <= 0) {
            return nullptr;
        }
        Picture picture(cairo_image_surface_create(CAIRO_FORMAT_RGB24, resolution.width, bandRows));
        if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) {
            return nullptr;
        }
        cairo_t* cr = cairo_create(picture.get());
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // Moves the band's first row to the top of the surface before the page is scaled into
        // device pixels.
        cairo_translate(cr, 0, -static_cast<double>(part.band) * kBandRows);
        cairo_scale(cr, scale, scale);
        std::unique_ptr<PopplerPage, GObjectUnref> page(job.poppler.page(job.document.get(), part.page));
        if (page) {
            job.poppler.render(page.get(), cr);
        }
        // Whatever state the document left this context in stays with it.
        cairo_destroy(cr);
        cairo_surface_flush(picture.get());
        // The GUI thread then paints the picture at its logical size, one pixel per device pixel.
        cairo_surface_set_device_scale(picture.get(), resolution.scale, resolution.scale);
        return picture;
    }

    static Job::Result text(Job& job, int pageNumber) {
        Job::Result result;
        result.kind = Job::Result::kText;
        result.page = pageNumber;
        if (job.textBytes >= job.textBounds.bytes) {
            return result;
        }
        std::unique_ptr<PopplerPage, GObjectUnref> page(job.poppler.page(job.document.get(), pageNumber));
        gchar* text = page ? job.poppler.text(page.get()) : nullptr;
        // unchanged holds only when the text was valid UTF-8. Boxes are taken only then, because
        // the layout indexes the characters of the text as given.
        gchar* valid = text != nullptr ? g_utf8_make_valid(text, -1) : nullptr;
        std::string& taken = result.text;
        taken = valid != nullptr ? valid : "";
        const bool unchanged = text != nullptr && taken == text;
        g_free(valid);
        g_free(text);
        const std::size_t room = job.textBounds.bytes - job.textBytes;
        if (taken.size() > room) {
            // Cut on a character's start.
            const gchar* end = taken.c_str() + room;
            // Keeps the bytes before the character at or before byte room. For example, with room
            // 5 and a two-byte character at bytes 4 and 5, the text is cut to 4 bytes.
            taken.resize(static_cast<std::size_t>(g_utf8_find_prev_char(taken.c_str(), end + 1) - taken.c_str()));
        }
        job.textBytes += taken.size();
        // Poppler places the characters of the text as it gave it (the same layout, made once a page).
        PopplerRectangle* boxes = nullptr;
        guint count = 0;
        const auto characters = static_cast<guint>(g_utf8_strlen(taken.c_str(), -1));
        // Only the first characters' boxes are kept, so text cut by the bound still has one box
        // per character.
        if (unchanged && page && job.poppler.textLayout(page.get(), &boxes, &count) && count >= characters) {
            result.boxes.reserve(characters);
            for (guint i = 0; i < characters; ++i) {
                result.boxes.push_back({static_cast<float>(boxes[i].x1), static_cast<float>(boxes[i].y1),
                                        static_cast<float>(boxes[i].x2), static_cast<float>(boxes[i].y2)});
            }
        }
        g_free(boxes);
        return result;
    }

    // Under the mutex: the result goes to the GUI thread with the others waiting there.
    static void post(const std::shared_ptr<Job>& job, Job::Result result) {
        job->outbox.push_back(std::move(result));
        if (!job->deliveryQueued) {
            job->deliveryQueued = true;
            // The heap copy of the shared pointer keeps the job alive until the idle source is
            // removed, even after its worker is gone.
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, deliver, new std::shared_ptr<Job>(job),
                            [](gpointer held) { delete static_cast<std::shared_ptr<Job>*>(held); });
        }
    }

    static gboolean deliver(gpointer held) {
        Job& job = **static_cast<std::shared_ptr<Job>*>(held);
        std::vector<Job::Result> results;
        {
            std::lock_guard lock(instance().mutex);
            // Receivers are called after the lock is released, because they call want and forget,
            // which take the same mutex.
            results.swap(job.outbox);
            job.deliveryQueued = false;
            if (job.ended) {
                return G_SOURCE_REMOVE;
            }
        }
        // The worker is destroyed on this thread only, so it cannot end between these calls unless a
        // receiver ends it, which none does.
        for (Job::Result& result : results) {
            switch (result.kind) {
                case Job::Result::kSizes:
                    job.receiver.pageSizes(std::move(result.sizes));
                    break;
                case Job::Result::kBand:
                    job.receiver.rendered(result.part, result.resolution, std::move(result.picture));
                    break;
                case Job::Result::kText:
                    job.receiver.pageText(result.page, result.text, std::move(result.boxes));
                    break;
                case Job::Result::kTextComplete:
                    job.receiver.textComplete();
                    break;
            }
        }
        return G_SOURCE_REMOVE;
    }

    std::condition_variable work_;
    std::vector<std::shared_ptr<Job>> jobs_;
    bool stopping_ = false;
    bool working_ = false;  // between taking a task and handing back its result
    std::thread thread_;
};

}  // namespace

int endPdfThread(int status) {
    // The thread is never started just to be stopped. If a task is running, the process ends at
    // once instead of returning.
    if (PdfThread::started && !PdfThread::instance().stop()) {
        // Nothing may be torn down under the page: no exit handler, no destructor runs.
        std::fflush(nullptr);
        _exit(status);
    }
    return status;
}

PdfViewWorker::PdfViewWorker(const PopplerCalls& poppler, PopplerDocument* document, GCancellable* reads, int pages,
                             TextBounds textBounds, PdfViewResults receiver)
    : job_(std::make_shared<Job>(poppler, document, reads, pages, textBounds, std::move(receiver))) {
    // The thread owns a share of the job, so the job outlives the worker while a task or a
    // delivery still holds it.
    PdfThread::instance().add(job_);
}

PdfViewWorker::~PdfViewWorker() {
    std::lock_guard lock(PdfThread::instance().mutex);
    // The worker does not wait: a task already running finishes and its result is dropped at
    // delivery.
    job_->ended = true;
    g_cancellable_cancel(job_->reads.get());
}

void PdfViewWorker::wantText() {
    {
        std::lock_guard lock(PdfThread::instance().mutex);
        // Only the first call wakes the thread; the gathering runs once for each job.
        if (job_->textWanted) {
            return;
        }
        job_->textWanted = true;
    }
    PdfThread::instance().wake();
}

void PdfViewWorker::want(std::vector<PagePart> parts, Resolution resolution) {
    {
        std::lock_guard lock(PdfThread::instance().mutex);
        if (job_->resolution != resolution) {
            job_->resolution = resolution;
            // Bands handed back at the old resolution are worth nothing at the new one.
            job_->handedBack.clear();
        }
        job_->wanted = std::move(parts);
    }
    PdfThread::instance().wake();
}

void PdfViewWorker::forget(PagePart part) {
    std::lock_guard lock(PdfThread::instance().mutex);
    // The view has given up this band, so a later want may render it again.
    job_->handedBack.erase(part);
}

}  // namespace tavo::platform
