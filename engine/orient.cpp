#include "engine/orient.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/platform.h"
#include "engine/shapes.h"

namespace qne {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::atomic<int> g_forcedWorkers{0};

int MachineWorkerCount() {
    // A function-local static is initialised once, thread-safely.
    static const int count = std::thread::hardware_concurrency() >= 6 ? 2 : 1;
    return count;
}

// Stands in for a key that was never interned, so a stray key still gets a
// small defined entry instead of undefined behaviour.
const ShapeRecord& EmptyRecord() {
    static const ShapeRecord empty;
    return empty;
}

}  // namespace

OrientationKey OrientationKeyOf(double degrees, bool mirrored) {
    double n = std::round(degrees * 100.0);  // halves away from zero
    // fmod is the truncating remainder; done in double so that huge or
    // non-finite angles cannot overflow the integer conversion.
    n = std::isfinite(n) ? std::fmod(n, 36000.0) : 0.0;
    int key = static_cast<int>(n);
    if (key < 0) key += 36000;
    return mirrored ? key + 36000 : key;
}

std::vector<double> RotationSetForMode(RotationMode rotationMode) {
    switch (rotationMode) {
        case RotationMode::None:
            return {0.0};
        case RotationMode::ZeroNinety:
            return {0.0, 90.0};
        case RotationMode::ZeroOneEighty:
            return {0.0, 180.0};
        default:
            return {0.0, 90.0, 180.0, 270.0};
    }
}

std::vector<double> RotationSetForPart(const NestJob& job, RotationMode rotationMode, uint64_t shapeKey) {
    if (rotationMode == RotationMode::PrincipalAxes) {
        if (const ShapeRecord* rec = job.FindShape(shapeKey)) {
            double b = rec->principalAngle;
            if (b < 0.25 || b > 89.75) b = 0.0;
            return {b, b + 90.0, b + 180.0, b + 270.0};
        }
    }
    return RotationSetForMode(rotationMode);
}

const OrientedShape& GetOrientedShape(NestJob& job, uint64_t shapeKey, OrientationKey key) {
    if (const OrientedShape* hit = job.orientedShapes.Find(shapeKey, key)) return *hit;

    // Built outside the lock: other threads keep using the cache meanwhile.
    const ShapeRecord* found = job.FindShape(shapeKey);
    const ShapeRecord& rec = found ? *found : EmptyRecord();
    const double angle = OrientationAngle(key);
    const bool mirrored = OrientationMirrored(key);

    const Ring turned = RotateRing(mirrored ? MirrorRingX(rec.points) : rec.points, angle);
    Box box = BoundingBox(turned);
    if (turned.empty()) box = {0.0, 0.0, 0.0, 0.0};

    auto shape = std::make_unique<OrientedShape>();
    shape->width = box.maxX - box.minX;
    shape->height = box.maxY - box.minY;

    const bool isContainer = job.containerKey != 0 && shapeKey == job.containerKey;
    double r = job.gap / 2 + (rec.pieces.empty() ? 0.0 : rec.deviation);
    if (isContainer) r += std::max(0.0, job.containerMargin - job.gap / 2);
    const double step = (isContainer || rec.pieces.size() < 7) ? kPi / 6 : kPi / 4;

    auto orient = [&](const Ring& piece, double arcStep) {
        Ring p = RotateRing(mirrored ? MirrorRingX(piece) : piece, angle);
        p = TranslateRing(HullOrBox(p), -box.minX, -box.minY);
        if (r > 1e-12) p = HullOrBox(OffsetConvex(p, r, arcStep));
        shape->pieces.push_back(std::move(p));
    };
    if (rec.pieces.empty()) {
        orient(rec.hull, kPi / 6);
    } else {
        shape->pieces.reserve(rec.pieces.size());
        for (const Ring& piece : rec.pieces) orient(piece, step);
    }

    std::vector<Vertex> all;
    for (const Ring& p : shape->pieces) all.insert(all.end(), p.begin(), p.end());
    shape->hull = HullOrBox(all);

    // A thread that built the same entry meanwhile keeps its insertion.
    return job.orientedShapes.Insert(shapeKey, key, std::move(shape));
}

void ClearOrientedShapeCache(NestJob& job) { job.orientedShapes.Clear(); }

int NfpWorkerCount() {
    const int forced = g_forcedWorkers.load();
    return forced > 0 ? forced : MachineWorkerCount();
}

void ForceNfpWorkerCount(int count) { g_forcedWorkers.store(std::clamp(count, 0, 2)); }

// The kept second worker of one thread's parallel steps: runs the share
// posted to it and reports when it is done.
class StepHelper {
public:
    StepHelper() = default;
    ~StepHelper() {
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
        }
        wake_.notify_one();
        try {
            if (thread_.joinable()) thread_.join();
        } catch (...) {
        }
    }
    StepHelper(const StepHelper&) = delete;
    StepHelper& operator=(const StepHelper&) = delete;

    // Starts share on the helper, and the helper itself on first use; false
    // when no thread can be had. share must not throw.
    bool Post(const std::function<void()>& share) {
        try {
            if (!thread_.joinable()) thread_ = std::thread(&StepHelper::Loop, this);
        } catch (...) {
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            if (dead_) return false;
            share_ = &share;
            finished_ = false;
        }
        wake_.notify_one();
        return true;
    }

    // Until the posted share has returned.
    void Wait() {
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [&] { return finished_; });
    }

    bool busy = false;  // a step of the owning thread is using it

private:
    void Loop() noexcept {
        std::unique_lock<std::mutex> lock(m_, std::defer_lock);
        try {
            lock.lock();
            for (;;) {
                wake_.wait(lock, [&] { return share_ != nullptr || quit_; });
                if (!share_) break;
                const std::function<void()>* share = share_;
                lock.unlock();
                (*share)();
                lock.lock();
                share_ = nullptr;
                finished_ = true;
                done_.notify_one();
            }
        } catch (...) {
            // Only the waits can fail: the owner must not wait for a share
            // that never comes, nor post another one.
            if (!lock.owns_lock()) lock.lock();
            dead_ = true;
            share_ = nullptr;
            finished_ = true;
            done_.notify_one();
        }
    }

    std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void()>* share_ = nullptr;
    bool finished_ = true;
    bool quit_ = false;
    bool dead_ = false;
    std::thread thread_;
};

namespace {

// The helper of the thread's outermost ParallelStepScope, if any.
thread_local StepHelper* t_helper = nullptr;

}  // namespace

ParallelStepScope::ParallelStepScope() {
    if (t_helper) return;
    helper_ = std::make_unique<StepHelper>();
    t_helper = helper_.get();
}

ParallelStepScope::~ParallelStepScope() {
    if (!helper_) return;
    t_helper = nullptr;
    helper_.reset();
}

void RunParallelStep(size_t count, int threads, bool markWorkers,
                     const std::function<void(size_t)>& body) {
    if (count == 0) return;
    // A nested step inside a worker runs inline: the step around it already
    // uses every thread it may.
    if (IsWorkerThread()) {
        for (size_t i = 0; i < count; ++i) body(i);
        return;
    }

    const size_t workers = std::min(count, static_cast<size_t>(std::max(threads, 1)));
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;  // written by the one thread that wins `failed`

    auto work = [&]() noexcept {
        try {
            BelowNormalPriority lowered;
            if (markWorkers) SetWorkerThread(true);
            while (!failed.load()) {
                const size_t i = next.fetch_add(1);
                if (i >= count) break;
                body(i);
            }
        } catch (...) {
            if (!failed.exchange(true)) firstError = std::current_exception();
        }
    };

    // The kept helper takes the second share when this thread has one and
    // no step of its own uses it already; it runs unmarked steps unmarked.
    StepHelper* helper = workers > 1 ? t_helper : nullptr;
    const std::function<void()> helperShare = [&]() noexcept {
        SetWorkerThread(false);
        work();
    };
    bool helped = false;
    if (helper && !helper->busy) {
        helper->busy = true;
        helped = helper->Post(helperShare);
        if (!helped) helper->busy = false;
    }

    std::vector<std::future<void>> tasks;
    tasks.reserve(workers - 1);
    for (size_t t = helped ? 2 : 1; t < workers; ++t) {
        try {
            tasks.push_back(std::async(std::launch::async, work));
        } catch (...) {
            break;  // no thread to spare: the remaining workers take the items
        }
    }
    work();
    if (helped) {
        helper->Wait();
        helper->busy = false;
    }
    for (std::future<void>& f : tasks) f.wait();
    if (markWorkers) SetWorkerThread(false);
    if (firstError) std::rethrow_exception(firstError);
}

}  // namespace qne
