#include "qc/qc_driver.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "core/guard.h"
#include "platform/sysutil/sysutil.h"
#include "qc/measure/qc_combine.h"
#include "qc/measure/qc_differences.h"
#include "qc/measure/qc_pool.h"
#include "qc/measure/qc_tables.h"
#include "qc/qc_bars.h"
#include "qc/qc_enables.h"
#include "qc/qc_flash.h"
#include "qc/qc_merge.h"
#include "qc/qc_record.h"
#include "qc/qc_verdicts.h"

namespace kxv::qc {

uint32_t qcSamplingStep(uint32_t p) {
    return p >= 1 && p <= 99 ? std::max(1u, 100 / p) : 1;
}

QcRegion qcClampRegion(const QCRECORD &r, uint32_t w, uint32_t h) {
    QcRegion g;
    g.x0 = r.roiLeft < w ? r.roiLeft : 0;
    g.x1 = r.roiRight > g.x0 && r.roiRight <= w ? r.roiRight : w;
    g.y0 = r.roiTop < h ? r.roiTop : 0;
    g.y1 = r.roiBottom > g.y0 && r.roiBottom <= h ? r.roiBottom : h;
    return g;
}

uint32_t qcScanWorkers(uint32_t layout, uint32_t rows, uint32_t columns, uint32_t processors) {
    const bool direct = layout == KX_SURFACE_UYVY || layout == KX_SURFACE_V210;
    const uint64_t pixels = static_cast<uint64_t>(rows) * columns;
    if (!direct || rows < 8 || pixels < kQcJobPixels || processors == 0) return 1;
    const uint32_t byPixels = static_cast<uint32_t>(std::min<uint64_t>(pixels / kQcJobPixels, 32));
    return std::min({processors, 32u, rows, byPixels});
}

uint32_t qcScanJobs(uint32_t workers, uint32_t rows, uint32_t columns) {
    if (workers <= 1) return 1;
    const uint64_t pixels = static_cast<uint64_t>(rows) * columns;
    const uint64_t jobs = std::min<uint64_t>(
        {static_cast<uint64_t>(workers) * kQcJobsPerWorker, rows / 16, pixels / kQcJobPixels});
    return static_cast<uint32_t>(std::max<uint64_t>(jobs, workers));
}

void qcJobRows(uint32_t rows, uint32_t n, uint32_t i, uint32_t &first, uint32_t &end) {
    first = static_cast<uint32_t>(static_cast<uint64_t>(i) * rows / n);
    end = static_cast<uint32_t>(static_cast<uint64_t>(i + 1) * rows / n);
}

bool qcPrepareCall(const KXPixel *frame, const KXPixel *previous, const QCRECORD &record,
                   const QcSettings &settings, QcCallSetup &setup) {
    const uint32_t w = frame->width, h = frame->height;
    if (w == 0 || h == 0) return false;
    const bool tenBit = frame->format == KX_SURFACE_V210;

    const QcRegion roi = qcClampRegion(record, w, h);
    if (roi.x1 <= roi.x0 || roi.y1 <= roi.y0) return false;
    const uint32_t step = qcSamplingStep(record.samplingPercent);
    setup.rows = (roi.y1 - roi.y0 + step - 1) / step;
    setup.columns = (roi.x1 - roi.x0 + step - 1) / step;

    QcScanJob &job = setup.job;
    job = QcScanJob{};
    job.frame = frame;
    job.previous = previous;
    job.x0 = roi.x0;
    job.x1 = roi.x1;
    job.y0 = roi.y0;
    job.y1 = roi.y1;
    job.width = w;
    job.height = h;
    job.step = step;
    job.firstRow = 0;
    job.endRow = setup.rows;
    qcDeriveJobLevels(job, tenBit, 0.0);
    // The flash step is a setting; a step beyond full scale means that no difference is a flash.
    const double flashStep = settings.flashStep * job.maxCode;
    job.flashDelta = flashStep >= job.maxCode + 1.0 ? job.maxCode + 1 : static_cast<int32_t>(flashStep + 0.5);
    job.flashArea = settings.flashAreaLimit;
    job.patternArea = settings.patternAreaLimit;
    qcDeriveColourFactors(job);
    job.blockSize = 16;
    job.blocksAcross = (roi.x1 - roi.x0 + 15) / 16;
    job.blocksDown = (roi.y1 - roi.y0 + 15) / 16;

    setup.stages = qcSetEnables(record, previous != nullptr, job);

    if (job.rgbStatsOn || job.rgbAllOn) {
        qcBuildRgbTables(job.maxCode, job.colour, setup.rgbTables);
        setup.rgbTables.assign(job.rgbTables);
    }
    if (job.lightLevelOn) job.lightTable = qcPqLuminanceTable(job.maxCode);
    if (job.saturationOn || job.hueOn) {
        if (const QcChromaPolarTable *polar = qcChromaPolarTable(job.maxCode)) {
            job.tableStride = polar->stride;
            if (job.saturationOn) job.saturationTable = polar->saturation.data();
            if (job.hueOn) job.hueTable = polar->hue.data();
        }
    }
    return true;
}

namespace {

bool sameGeometry(const KXPixel &a, const KXPixel &b) {
    return a.format == b.format && a.width == b.width && a.height == b.height;
}

// The totals of one job, kept apart from the others' on the cache lines that its worker writes at
// every pixel.
struct alignas(128) JobTotals {
    QcScanTotals totals;
    char gap[128];
};

// Per-thread working records of the scan. Kept from call to call so that the lists of a 1080-line
// frame (some megabytes over all jobs) are not allocated and faulted in again for every frame.
struct ScanScratch {
    std::vector<QcScanJob> jobs;
    std::vector<JobTotals> totals;
    std::vector<JobTotals> columns; // per-column lists, one record per worker of the pool and the caller
    std::vector<QcScanWorkspacePtr> workspaces; // the scan jobs' buffers, one per worker and the caller
    QcScanTotals merged;
    QcBlockMap blocks;
    QcBlockPass blockPass;
    QcFieldPass fieldPass;
    std::vector<QcFlashCounts> flashParts;
    std::vector<uint8_t> blockClasses;
};

ScanScratch &scanScratch() {
    thread_local ScanScratch scratch;
    return scratch;
}

// The flash and pattern pass in parts of a measurement at `step`: part i measures grid lines
// [i * lines / bands, (i + 1) * lines / bands), its counts go to parts[i], merged later in order.
struct FlashBands {
    const QcScanJob *job;
    const QcFlashPlan *plan;
    std::vector<QcFlashCounts> *parts;
    uint32_t step, lines, bands;

    FlashBands(const QcScanJob &j, const QcFlashPlan &p, uint32_t s, uint32_t n,
               std::vector<QcFlashCounts> &out)
        : job(&j), plan(&p), parts(&out), step(s), lines(s == 1 ? p.fullLines : p.gridLines),
          bands(std::max(1u, std::min(n, lines))) {
        out.assign(bands, QcFlashCounts{});
    }
    void run(uint32_t i) const {
        uint32_t first = 0, end = 0;
        qcJobRows(lines, bands, i, first, end);
        QcFlashCounts c; // local: the parts sit side by side in memory
        qcFlashMeasureLines(*job, step, plan->flash, plan->pattern, first, end, c);
        (*parts)[i] = c;
    }
};

// The tasks capture a record and an index only, so that std::function holds them without
// allocating.
void addFlashTasks(const FlashBands &bands, std::vector<std::function<void()>> &tasks) {
    for (uint32_t i = 0; i < bands.bands; ++i) tasks.emplace_back([&bands, i] { bands.run(i); });
}

QcFlashCounts mergedParts(const std::vector<QcFlashCounts> &parts) {
    QcFlashCounts c;
    for (const QcFlashCounts &p : parts) qcMergeFlashCounts(c, p);
    return c;
}

// The full-resolution flash and pattern counts the scan measured beside its own (fullFlashOn,
// fullPatternOn): the counts of qcFlashMeasure at step 1.
QcFlashCounts scannedFlashCounts(const QcScanTotals &t) {
    QcFlashCounts c;
    c.flashSamples = t.fullFlashSamples;
    c.lumaFlashes = t.fullLumaFlashes;
    c.redFlashes = t.fullRedFlashes;
    c.patternHits = t.fullPatternHits;
    c.patternSamples = t.fullPatternSamples;
    c.maxStep = t.fullMaxStep;
    return c;
}

// The passes over the frame pair outside the scan, prepared by the caller: their bands join the
// scan's batch (null: not run).
struct PairPasses {
    QcFieldPass *field = nullptr;
    QcBlockPass *blocks = nullptr;
    uint32_t fieldBands = 0, blockBands = 0;
    // Each block band classifies its blocks for the stuck-block check right after measuring them
    // (null: not needed), with the picture's maxCode and the frozen-frame threshold.
    std::vector<uint8_t> *blockClasses = nullptr;
    double maxCode = 0.0, frozenFrame = 0.0;
    // The colour-bar recogniser on the picture, which it only reads (null: not run here).
    QcBarsResult *bars = nullptr;
    const QcScanJob *barsJob = nullptr;

    void blockBand(uint32_t i) const {
        qcBlockBand(*blocks, i);
        if (!blockClasses) return;
        uint32_t first = 0, end = 0;
        qcJobRows(blocks->blockRows, blockBands, i, first, end);
        qcClassifyBlocks(*blocks->map, blocks->blocksAcross, first, end, maxCode, frozenFrame, *blockClasses);
    }
};

// The first (grid) measurement of the flash and pattern pass the scan made beside its own rules
// (gridFlashOn, gridPatternOn): the counts of qcFlashMeasure at the grid step.
QcFlashCounts gridFlashCounts(const QcScanTotals &t) {
    QcFlashCounts c;
    c.flashSamples = t.gridFlashSamples;
    c.lumaFlashes = t.gridLumaFlashes;
    c.redFlashes = t.gridRedFlashes;
    c.patternHits = t.gridPatternHits;
    c.patternSamples = t.gridPatternSamples;
    c.maxStep = t.gridMaxStep;
    return c;
}

// Runs the scan of `n` jobs over the sampled rows, the flash and pattern pass (`flashJob`, when
// given) and the frame-pair passes in one batch on the pool (on the calling thread for one job),
// then merges the scan totals in job order. All of them only read the pictures, and every count is
// an integer, so any split gives the numbers of a single pass. The scan jobs are queued first and
// the short bands after them, so that whichever worker finishes its scan job first takes them
// and the batch ends evenly. A scan at step 1 that reads the previous frame measures the flash
// pass itself, on the grid and at full resolution, from the lines it holds; otherwise the pass
// runs in bands beside it, and its repeat at full resolution in a second batch.
void runScan(const QcScanJob &common, const QcScanJob *flashJob, uint32_t rows, uint32_t n,
             const PairPasses &pair, QcScanTotals &merged, QcFlashCounts &flash) {
    ScanScratch &s = scanScratch();
    QcFlashPlan plan;
    if (flashJob) plan = qcFlashPlan(*flashJob);
    const bool flashPass = flashJob && (plan.flash || plan.pattern);
    // A sparse first measurement is often repeated at full resolution on real footage (moving dark
    // and bright detail comes near the flash area limit). A scan at step 1 that reads the previous
    // frame's lines anyway measures the grid and that repeat beside its own rules, from the lines it
    // holds, so the pass never reads the pictures again. Its counts are the same integers.
    const bool inScan = flashPass && plan.grid > 1 && common.step == 1 &&
                        (!plan.flash || (common.previousOn && common.previous));
    s.jobs.assign(n, common);
    s.totals.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        qcJobRows(rows, n, i, s.jobs[i].firstRow, s.jobs[i].endRow);
        s.jobs[i].fullFlashOn = inScan && plan.flash;
        s.jobs[i].fullPatternOn = inScan && plan.pattern;
        s.jobs[i].gridFlashOn = inScan && plan.flash;
        s.jobs[i].gridPatternOn = inScan && plan.pattern;
        s.jobs[i].gridStep = plan.grid;
    }
    // Job i covers the frame lines from its first sampled line to the next job's first one and
    // writes its per-line lists straight into the merged totals (the jobs' lines are disjoint); the
    // lines no job covers are reset here. The per-column lists are added up per worker, each
    // worker into a record of its own, and those records into the merged totals at the end: the
    // lists are integers, so the order of the additions does not matter.
    // Every worker's records and buffers are made and sized here, on the calling thread, so that
    // the jobs allocate nothing that outlives the call, whichever threads run them.
    const uint32_t slots = qcWorkerPool().threadCount() + 1;
    s.columns.resize(slots);
    for (JobTotals &c : s.columns) {
#define KXV_QC_CLEAR_COLUMNS(type, name, combine)                                                            \
    c.totals.name.clear();                                                                                   \
    c.totals.name.reserve(common.width);
        KXV_QC_SCAN_COLUMN_LISTS(KXV_QC_CLEAR_COLUMNS)
#undef KXV_QC_CLEAR_COLUMNS
    }
    s.workspaces.resize(slots);
    for (QcScanWorkspacePtr &w : s.workspaces) {
        if (!w) w = qcNewScanWorkspace();
        qcSizeScanWorkspace(*w, common);
    }
    struct ScanJobs {
        ScanScratch *s;
        uint32_t slots;
        void run(uint32_t i) const {
            QcScanJob j = s->jobs[i];
            const uint32_t slot = std::min(QcWorkerPool::currentWorker(), slots - 1);
            j.columnTotals = &s->columns[slot].totals;
            j.workspace = s->workspaces[slot].get();
            qcScanRows(j, s->totals[i].totals);
        }
    } const scan{&s, slots};
    const uint64_t lineStep = std::max(common.step, 1u);
    auto coverLine = [&](uint32_t row) {
        return static_cast<uint32_t>(std::min<uint64_t>(row * lineStep + common.y0, common.height));
    };
    qcResetTotals(merged, common, true);
    for (QcScanJob &j : s.jobs) j.lineTotals = &merged;
    const uint32_t M = static_cast<uint32_t>(std::max(common.maxCode, 0));
    qcResetLines(merged, 0, coverLine(0), M);
    qcResetLines(merged, coverLine(rows), UINT32_MAX, M);
    std::vector<std::function<void()>> tasks;
    tasks.reserve(2 * n + pair.fieldBands + pair.blockBands + 1);
    for (uint32_t i = 0; i < n; ++i) tasks.emplace_back([&scan, i] { scan.run(i); });
    std::optional<FlashBands> grid;
    if (flashPass && !inScan) addFlashTasks(grid.emplace(*flashJob, plan, plan.grid, n, s.flashParts), tasks);
    for (uint32_t i = 0; i < pair.fieldBands; ++i)
        tasks.emplace_back([&pair, i] { qcFieldBand(*pair.field, i); });
    for (uint32_t i = 0; i < pair.blockBands; ++i) tasks.emplace_back([&pair, i] { pair.blockBand(i); });
    if (pair.bars)
        tasks.emplace_back([&pair] {
            const QcScanJob &j = *pair.barsJob;
            qcDetectColourBars(j.frame, QcRegion{j.x0, j.x1, j.y0, j.y1}, j.maxCode, *pair.bars);
        });
    if (n == 1) {
        for (std::function<void()> &task : tasks) task();
    } else {
        qcRunJobs(qcWorkerPool(), tasks.data(), tasks.size());
    }
    for (uint32_t i = 0; i < n; ++i) qcMergeJobTotals(merged, s.totals[i].totals);
    for (const JobTotals &c : s.columns) {
#define KXV_QC_ADD_COLUMNS(type, name, combine)                                                              \
    qcCombineField<QcCombine::combine>(merged.name, c.totals.name);
        KXV_QC_SCAN_COLUMN_LISTS(KXV_QC_ADD_COLUMNS)
#undef KXV_QC_ADD_COLUMNS
    }
    if (pair.blocks) qcBlockTotals(*pair.blocks);
    if (!flashPass) return;
    QcFlashCounts c = inScan ? gridFlashCounts(merged) : mergedParts(s.flashParts);
    if (qcFlashNeedsFullPass(*flashJob, plan, c) && inScan) {
        c = scannedFlashCounts(merged);
    } else if (qcFlashNeedsFullPass(*flashJob, plan, c)) {
        tasks.clear();
        const FlashBands full(*flashJob, plan, 1, n, s.flashParts);
        addFlashTasks(full, tasks);
        if (n == 1)
            for (std::function<void()> &task : tasks) task();
        else
            qcRunJobs(qcWorkerPool(), tasks.data(), tasks.size());
        c = mergedParts(s.flashParts);
    }
    qcMergeFlashCounts(flash, c);
}

int32_t analyse(const KXPixel *frame, const KXPixel *previous, QCRECORD &record, uint32_t maxWorkers) {
    // Settings and reset.
    const QcSettings settings = buildSettings(record);
    resetRecord(record, settings);

    QcCallSetup setup;
    if (!qcPrepareCall(frame, previous, record, settings, setup)) return -1;
    QcScanJob &job = setup.job;
    const QcRegion roi{job.x0, job.x1, job.y0, job.y1};
    const uint32_t step = job.step, rows = setup.rows;
    const QcDriverStages stages = setup.stages;

    QcScanTotals &merged = scanScratch().merged; // reset by runScan

    // Flash and pattern pass on the whole region, then kept out of the scan.
    const bool flashPass = job.flashOn || job.patternOn;
    const QcScanJob flashJob = job;
    job.flashOn = 0;
    job.patternOn = 0;

    // Pixel scan, split over the pool for large directly readable pictures.
    uint32_t workers = qcScanWorkers(frame->format, rows, setup.columns, kxOSGetNumCpu(0));
    if (maxWorkers) workers = std::min(workers, maxWorkers);
    // The pool's threads and the calling thread.
    if (workers > 1) workers = std::max(1u, std::min(workers, qcWorkerPool().threadCount() + 1));
    // The frame-pair passes run in the scan's batch.
    ScanScratch &scratch = scanScratch();
    PairPasses pair;
    if (stages.blockDifferences) {
        pair.blockBands = qcBlockPrepare(frame, previous, roi, step, job.blocksAcross, job.blocksDown,
                                         workers, scratch.blocks, scratch.blockPass);
        pair.blocks = &scratch.blockPass;
        if (pair.blockBands > 0 && record.stuckBlocks.disable == 0) {
            scratch.blockClasses.assign(scratch.blocks.samples.size(), 0);
            pair.blockClasses = &scratch.blockClasses;
            pair.maxCode = job.maxCode;
            pair.frozenFrame = settings.frozenFrame;
        }
    }
    if (stages.fieldDifferences) {
        pair.fieldBands = qcFieldPrepare(frame, previous, roi, step, workers, scratch.fieldPass);
        pair.field = &scratch.fieldPass;
    }
    // The colour-bar recogniser too, on a split picture.
    QcBarsResult bars{};
    if (workers > 1 && qcColourBarsWanted(job, record)) {
        pair.bars = &bars;
        pair.barsJob = &job;
    }
    QcFlashCounts flash;
    runScan(job, flashPass ? &flashJob : nullptr, rows, qcScanJobs(workers, rows, setup.columns), pair,
            merged, flash);
    qcOrderedSums(merged); // the same sums on any number of threads
    record.rowsAnalysed = merged.rowsDone;
    record.pixelsPerRow = merged.firstRowSamples;

    QcMeasures in;
    in.job = &job;
    in.scan = &merged;
    in.flash = flashPass ? &flash : nullptr;
    in.previous = previous != nullptr;
    if (stages.blockDifferences) in.blocks = &scratch.blocks;
    in.blockClasses = pair.blockClasses;
    QcFieldSums field;
    if (stages.fieldDifferences) {
        qcFieldTotals(scratch.fieldPass, field);
        in.field = &field;
        // Without the scan's frame difference the field pass's stands in for it.
        if (!job.frameDifferenceOn) {
            merged.diffLumaSum += field.differenceSum;
            merged.diffLumaCount += field.differenceCount;
        }
    }

    // Line defects and repeats.
    if (job.rowProfileOn)
        in.events = qcRowProfile(merged, job, record.columnBanding.disable == 0, settings.columnBanding);
    else if (job.rowHashOn)
        qcHashRepeats(merged.rowHashes, in.events);

    qcVerdicts(record, settings, in);

    // Colour bars last: recognised bars pass the column-banding and ringing checks.
    qcColourBarStep(job, record, pair.bars);
    return 0;
}

} // namespace

int32_t qcAnalyseFrame(const KXPixel *frame, const KXPixel *previous, QCRECORD *record, uint32_t maxWorkers) {
    if (!frame || !record) return -1;
    // A previous picture of another layout or size would be read outside its buffer.
    if (previous && !sameGeometry(*frame, *previous)) return -1;
    try {
        return analyse(frame, previous, *record, maxWorkers);
    } catch (const std::exception &) {
        // Out of memory or a failing thread primitive: reported as a failure, never thrown to C.
        return -1;
    }
}

} // namespace kxv::qc

extern "C" KX_API int32_t kxqcVideoFrame(const KXDraw *frame, const KXDraw *previousFrame, QCRECORD *record,
                                         uint32_t, uint32_t) {
    KXV_GUARD_BEGIN
    return kxv::qc::qcAnalyseFrame(frame, previousFrame, record, 0);
    KXV_GUARD_END(-1)
}
