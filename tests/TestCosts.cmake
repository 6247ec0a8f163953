# Seconds each ctest entry takes on two cores (CPU time), so that on a fresh
# clone, before ctest has timed anything itself, it starts the longest entries
# first and no long one is left to run alone at the end. Written by
# tests/test_costs.py from a whole run; see there for how to refresh it. An
# entry missing here starts after those listed.
set(ONDREL_TEST_COSTS
  OndrelYSynth.instrument_sweep 281
  OndrelQM1.conformance 253
  OndrelYSynth.conformance 226
  OndrelStrings.conformance 219
  OndrelConvolution.conformance 163
  OndrelQM1.instrument_sweep 157
  OndrelDrumComputer.conformance 146
  sampler_plugin_tests 112
  OndrelSoundFont.conformance 79
  convolution_tests 76
  synth_editor_tests 70
  dsp_tests 66
  sampler_engine_tests 58
  synth_plugin_tests 57
  pitchshift_tests 54
  drumcomputer_plugin_tests 42
  sfzengine_tests 42
  OndrelAmp.conformance 40
  reverb_tests 39
  OndrelFM.conformance 38
  OndBass.conformance 38
  saturation_tests 38
  OndrelOrgan.conformance 37
  OndrelVocoder.conformance 35
  OndrelA2IE.conformance 33
  OndrelAutotune.conformance 32
  OndrelReverb.conformance 32
  OndrelPitchShifter.conformance 30
  autotune_tests 28
  OndrelDelay.conformance 28
  a2ie_engine_tests 26
  meter_tests 24
  keys_tests 24
  OndrelAutoPan.conformance 24
  tape_tests 23
  OndrelMultiband.conformance 21
  cli.bench_organ 20
  OndrelEq.conformance 20
  OndrelSampler.conformance 20
  probe.cli 19
  OndrelTrio.conformance 18
  OndrelShuffle.conformance 18
  soundfont_plugin_tests 18
  cli.bench_synth 17
  OndrelFilter.conformance 17
  drummachine_plugin_tests 17
  OndrelDrumMachine.conformance 16
  OndrelFlanger.conformance 16
  probe.shots 16
  OndrelTape.conformance 16
  shuffle_tests 16
  utility_tests 15
  OndrelPump.conformance 15
  bitcrush_tests 15
  OndrelPhaser.conformance 14
  OndrelChorus.conformance 14
  OndrelGate.conformance 14
  imager_tests 14
  OndrelCompressor.conformance 14
  OndrelImager.conformance 13
  synth_engine_tests 13
  amp_tests 13
  OndrelBitcrush.conformance 13
  convolution_plugin_tests 13
  vocoder_tests 13
  OndrelDeEsser.conformance 13
  OndrelSaturation.conformance 13
  cli.bench_editor 12
  OndrelLimiter.conformance 12
  keys_pack_tests 12
  cli.trio_filter 11
  OndrelTransient.conformance 11
  probe.zam_shots 11
  cli.bench_a2ie 10
  fm_plugin_tests 10
  drummachine_engine_tests 10
  delay_tests 10
  autopan_tests 10
  soundfont_tests 10
  OndrelPitchShifter.effect_rates 9
  sampler_editor_tests 9
  OndrelUtility.conformance 9
  a2ie_editor_tests 9
  keys.content 9
  cli.bench_sfz_stream 9
  trio_engine_tests 8
  OndrelVocoder.effect_rates 8
  cli.bench_sampler 7
  soundfont_ui_tests 7
  soundfont_fluid_tests 7
  cli.bench_analysis 7
  a2ie_plugin_tests 7
  OndrelReverb.effect_rates 7
  cli.bench_sfz_load 7
  cli.bench_fm 7
  filter_tests 7
  cli.bench_trio 6
  cli.soundfont_render 6
  cli.a2ie_editor_shot 6
  testhost_tests 6
  drummachine_editor_tests 6
  OndrelMeter.conformance 6
  cli.bench_drumcomputer 6
  strings_plugin_tests 6
  limiter_tests 6
  bass_tests 6
  flanger_tests 6
  sampler_decode_tests 5
  phaser_tests 5
  cli.bench_drums 5
  amp_plugin_tests 5
  organ_tests 5
  cli.drumcomputer_kits 5
  cli.fm_palette_shots 5
  cli.synth_wave_editor_shot 5
  multiband_editor_tests 5
  cli.soundfont_editor_shot 5
  strings.fixtures 5
  strings_rt_tests 5
  cli.organ_phrase 5
  sampler_state_tests 4
  probe.zam_probe 4
  OndrelPitchShifter.bounds_sweep 4
  cli.synth_editor_shot 4
  fm_editor_tests 4
  ui_kit_tests 4
  cli.sampler_render 4
  pump_editor_tests 4
  deesser_tests 4
  cli.bench_dsp 4
  cli.soundfont_render_streamed 4
  eq_engine_tests 4
  cli.bench_strings 3
  cli.a2ie_phrase 3
  gate_tests 3
  sampler_host_decode_tests 3
  chorus_engine_tests 3
  probe.classify 3
  sampler_editor_drag 3
  cli.fm_phrase 3
  multiband_tests 3
  cli.bench_sample_load 3
  cli.synth_phrase 3
  cli.organ_fast_shot 3
  OndrelDrumComputer.unload 3
  OndrelShuffle.unload 3
  compressor_tests 3
  cli.drum_notes 3
  cli.bench_bass 3
  compressor_editor_tests 3
  cli.tape_editor_shot 3
  cli.sampler_quickchop_shot 3
  cli.shuffle_slots 2
  pump_tests 2
  reverb_editor_tests 2
  OndrelAutotune.unload 2
  transient_editor_tests 2
  eq_editor_tests 2
  chorus_editor_tests 2
  imager_editor_tests 2
  OndrelYSynth.unload 2
  keys_rt_tests 2
  OndrelA2IE.unload 2
  drumcomputer_engine_tests 2
  OndrelFM.unload 2
  transient_tests 2
  testhost_compressor_tests 2
  OndrelQM1.unload 2
  fm_engine_tests 2
  OndrelReverb.unload 2
  limiter_editor_tests 2
  OndrelOrgan.unload 2
  cli.bench_peers 2
  OndrelStrings.unload 2
  OndrelAmp.unload 2
  OndrelSampler.unload 2
  cli.exit_codes 2
  OndrelDrumMachine.unload 2
  OndrelMultiband.unload 2
  OndBass.unload 2
  OndrelConvolution.unload 2
  OndrelTrio.unload 2
  OndrelVocoder.unload 2
  OndrelFlanger.unload 2
  OndrelDelay.unload 2
  OndrelAutoPan.unload 2
  convolution_rt_tests 1
  OndrelPhaser.unload 1
  OndrelSoundFont.unload 1
  OndrelPump.unload 1
  OndrelTape.unload 1
  OndrelDeEsser.unload 1
  cli.shot 1
  OndrelImager.unload 1
  OndrelPitchShifter.unload 1
  OndrelSaturation.unload 1
  OndrelBitcrush.unload 1
  OndrelFilter.unload 1
  OndrelEq.unload 1
  OndrelLimiter.unload 1
  OndrelChorus.unload 1
  OndrelTransient.unload 1
  OndrelGate.unload 1
  OndrelCompressor.unload 1
  cli.render 1
  OndrelUtility.unload 1
  OndrelStrings.effect_rates 1
  OndrelMeter.unload 1
  OndrelSampler.effect_rates 1
  cli.render_file 1
  sfzengine_rt_tests 1
  soundfont.material 1
  cli.info 1
  sampler.material 1
  a2ie_rt_tests 1
  eq_bundle_tests 1
  sampler_out_of_memory_tests 1
  chorus_view_tests 1
  strings_content_tests 1
  cli.render_file_check 1
  trio_editor_tests 1
  soundfont_rt_tests 1
  frame_tests 1
  cli.render_check 1
  chorus_bundle_tests 1
  ui_type_bare_tests 1
  OndrelSoundFont.instrument_sweep 1
  OndrelQM1.effect_rates 1
  OndrelSoundFont.effect_rates 1
  trio_plugin_tests 1
  OndrelPitchShifter.instrument_sweep 1
  sampler_engine_rt_tests 1
  deesser_engine_tests 1
  keys_roots_tests 1
  ui_noapp_tests 1
  bundle_entry_guard_tests 1
  rtguard_tests 1
  reverb_rt_tests 1
  keys.roots 1
)

# Gives the entries of the current directory their COST from the table.
function(ondrel_apply_test_costs)
  get_property(tests DIRECTORY PROPERTY TESTS)
  set(pairs ${ONDREL_TEST_COSTS})
  while(pairs)
    list(POP_FRONT pairs name cost)
    if(name IN_LIST tests)
      set_tests_properties(${name} PROPERTIES COST ${cost})
    endif()
  endwhile()
endfunction()

# Applies the table once the current directory has added all its entries.
function(ondrel_defer_test_costs)
  get_property(deferred DIRECTORY PROPERTY ONDREL_TEST_COSTS_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY ONDREL_TEST_COSTS_DEFERRED TRUE)
    cmake_language(DEFER CALL ondrel_apply_test_costs)
  endif()
endfunction()
