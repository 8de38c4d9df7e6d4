# The library's translation units, by subsystem folder. A new .cpp file is added here; the
# configure step stops with the name of any file under src/ that is missing from this list.
set(KXV_SOURCES
  # ancillary
  ancillary/frame_number.cpp
  ancillary/hdcamsr.cpp
  ancillary/rp215_common.cpp
  ancillary/rp215_decode.cpp
  ancillary/rp215_encode.cpp
  ancillary/vitc.cpp
  # convert
  convert/execute.cpp
  convert/passthrough.cpp
  convert/plan.cpp
  convert/preview.cpp
  # core
  core/format_defaults.cpp
  core/fourcc_catalogue.cpp
  core/frame_fill.cpp
  core/hdr_metadata.cpp
  core/library.cpp
  core/log.cpp
  # gen
  gen/canvas.cpp
  gen/cards.cpp
  gen/colours.cpp
  gen/direct.cpp
  gen/execute.cpp
  gen/formats.cpp
  gen/patterns.cpp
  gen/video_gen.cpp
  # metrics
  metrics/analyze.cpp
  metrics/filter.cpp
  metrics/metrics_dsp.cpp
  metrics/numeric.cpp
  metrics/psnr.cpp
  metrics/split.cpp
  metrics/ssd.cpp
  metrics/ssim.cpp
  metrics/ssim_c.cpp
  metrics/std_blocks.cpp
  metrics/std_exports.cpp
  metrics/std_kernels.cpp
  metrics/std_ssim.cpp
  # metrics/x86
  metrics/x86/split_ssse3.cpp
  metrics/x86/ssd_avx2.cpp
  metrics/x86/ssd_sse3.cpp
  metrics/x86/ssim_avx2.cpp
  metrics/x86/ssim_avx512.cpp
  metrics/x86/std_kernels_avx2.cpp
  metrics/x86/std_kernels_avx512.cpp
  # overlay
  overlay/font_cp437.cpp
  overlay/settings_line.cpp
  overlay/text_overlay.cpp
  overlay/text_writers.cpp
  # pixel
  pixel/deinterlace.cpp
  pixel/deinterlace_exports.cpp
  pixel/deinterlace_filter.cpp
  pixel/hdr_curves.cpp
  pixel/hdr_dsp.cpp
  pixel/hdr_exports.cpp
  pixel/hdr_fast.cpp
  pixel/hdr_full.cpp
  pixel/hdr_luma.cpp
  # pixel/x86
  pixel/x86/deinterlace_filter_avx2.cpp
  pixel/x86/deinterlace_filter_sse2.cpp
  pixel/x86/hdr_fast_avx2.cpp
  pixel/x86/hdr_fast_avx512.cpp
  pixel/x86/hdr_fast_sse2.cpp
  # platform/codechost
  platform/codechost/builtin_codecs.cpp
  platform/codechost/codechost.cpp
  platform/codechost/pixel_formats.cpp
  platform/codechost/pixel_kernels.cpp
  # platform/codechost/x86
  platform/codechost/x86/pixel_kernels_avx2.cpp
  # platform/colorconv
  platform/colorconv/fields.cpp
  platform/colorconv/flip.cpp
  # platform/formatutil
  platform/formatutil/formatutil.cpp
  # platform/frameheap
  platform/frameheap/frameheap.cpp
  # platform/scalelib
  platform/scalelib/scalelib.cpp
  # platform/sysutil
  platform/sysutil/config.cpp
  platform/sysutil/cpu.cpp
  platform/sysutil/fourcc_classes.cpp
  platform/sysutil/log.cpp
  platform/sysutil/memory.cpp
  platform/sysutil/os.cpp
  # platform/sysutil/x86
  platform/sysutil/x86/memory_avx2.cpp
  # platform/textdraw
  platform/textdraw/textdraw.cpp
  # platform/timecodelib
  platform/timecodelib/timecodelib.cpp
  # pse
  pse/pse_analyser.cpp
  pse/pse_api.cpp
  pse/pse_cells.cpp
  pse/pse_dsp.cpp
  pse/pse_light.cpp
  pse/pse_pattern.cpp
  pse/pse_ranges.cpp
  pse/pse_read.cpp
  pse/pse_rules.cpp
  pse/pse_threads.cpp
  # pse/x86
  pse/x86/pse_cells_avx2.cpp
  pse/x86/pse_light_avx2.cpp
  pse/x86/pse_pattern_avx2.cpp
  # qc
  qc/qc_bars.cpp
  qc/qc_driver.cpp
  qc/qc_enables.cpp
  qc/qc_flash.cpp
  qc/qc_merge.cpp
  qc/qc_metadata.cpp
  qc/qc_record.cpp
  qc/qc_sequence.cpp
  qc/qc_verdicts.cpp
  # qc/events
  qc/events/block_edges.cpp
  qc/events/event_threads.cpp
  qc/events/events_api.cpp
  qc/events/events_context.cpp
  qc/events/events_segments.cpp
  qc/events/events_tables.cpp
  qc/events/field_evidence.cpp
  qc/events/gamut_area.cpp
  qc/events/line_streaks.cpp
  qc/events/pixels.cpp
  qc/events/strict_rules.cpp
  qc/events/stuck_pixels.cpp
  qc/events/upper_bars.cpp
  # qc/measure
  qc/measure/qc_differences.cpp
  qc/measure/qc_levels.cpp
  qc/measure/qc_pool.cpp
  qc/measure/qc_read.cpp
  qc/measure/qc_scan.cpp
  qc/measure/qc_scan_dsp.cpp
  qc/measure/qc_scan_rows.cpp
  qc/measure/qc_tables.cpp
  # qc/measure/x86
  qc/measure/x86/qc_basic_avx2.cpp
  qc/measure/x86/qc_detect_avx2.cpp
  qc/measure/x86/qc_fullflash_avx2.cpp
  qc/measure/x86/qc_ordered_avx2.cpp
  qc/measure/x86/qc_read_avx2.cpp
  # scopes
  scopes/scope_io.cpp
  scopes/scopes.cpp
)
