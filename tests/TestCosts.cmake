# Seconds each ctest entry takes on two cores (CPU time), so that on a fresh
# clone, before ctest has timed anything itself, it starts the longest entries
# first and no long one is left to run alone at the end. Written by
# tests/test_costs.py from a whole run; see there for how to refresh it. An
# entry missing here starts after those listed.
set(ONDREL_TEST_COSTS
  OndrelYSynth.instrument_sweep 173
  OndrelStrings.conformance 52
  OndrelQM1.conformance 110
  OndrelQM1.instrument_sweep 97
  OndrelConvolution.conformance 91
  sampler_plugin_tests 69
  OndrelYSynth.conformance 68
  convolution_tests 47
  synth_editor_tests 43
  dsp_tests 41
  sampler_engine_tests 36
  pitchshift_tests 35
  synth_plugin_tests 35
  OndrelA2IE.conformance 30
  OndrelAmp.conformance 29
  drumcomputer_plugin_tests 26
  sfzengine_tests 26
  OndBass.conformance 25
  reverb_tests 24
  saturation_tests 23
  OndrelOrgan.conformance 23
  OndrelFM.conformance 22
  OndrelVocoder.conformance 21
  OndrelReverb.conformance 20
  OndrelAutotune.conformance 19
  OndrelPitchShifter.conformance 19
  OndrelEq.conformance 18
  autotune_tests 18
  OndrelSoundFont.conformance 17
  OndrelDelay.conformance 17
  a2ie_engine_tests 16
  meter_tests 15
  keys_tests 15
  tape_tests 14
  OndrelAutoPan.conformance 13
  OndrelMultiband.conformance 13
  OndrelFilter.conformance 13
  cli.bench_organ 12
  OndrelDrumMachine.conformance 12
  OndrelSampler.conformance 12
  probe.cli 11
  OndrelTrio.conformance 11
  OndrelShuffle.conformance 11
  soundfont_plugin_tests 11
  OndrelCompressor.conformance 11
  cli.bench_synth 11
  OndrelGate.conformance 10
  drummachine_plugin_tests 10
  OndrelDrumComputer.conformance 10
  OndrelFlanger.conformance 10
  probe.shots 10
  OndrelTape.conformance 10
  shuffle_tests 10
  utility_tests 9
  OndrelPump.conformance 9
  bitcrush_tests 9
  OndrelPhaser.conformance 9
  OndrelChorus.conformance 9
  imager_tests 8
  OndrelImager.conformance 8
  synth_engine_tests 8
  amp_tests 8
  convolution_plugin_tests 8
  OndrelBitcrush.conformance 8
  vocoder_tests 8
  OndrelSaturation.conformance 8
  cli.bench_editor 8
  OndrelLimiter.conformance 8
  keys_pack_tests 7
  cli.trio_filter 7
  OndrelTransient.conformance 7
  OndrelDeEsser.conformance 7
  probe.zam_shots 7
  cli.bench_a2ie 6
  fm_plugin_tests 6
  drummachine_engine_tests 6
  delay_tests 6
  autopan_tests 6
  soundfont_tests 6
  OndrelPitchShifter.effect_rates 6
  sampler_editor_tests 6
  OndrelUtility.conformance 5
  a2ie_editor_tests 5
  keys.content 5
  cli.bench_sfz_stream 5
  trio_engine_tests 5
  OndrelVocoder.effect_rates 5
  cli.bench_sampler 5
  soundfont_ui_tests 5
  soundfont_fluid_tests 4
  cli.bench_analysis 4
  a2ie_plugin_tests 4
  OndrelReverb.effect_rates 4
  cli.bench_sfz_load 4
  cli.bench_fm 4
  filter_tests 4
  cli.bench_trio 4
  cli.soundfont_render 4
  cli.a2ie_editor_shot 4
  testhost_tests 4
  drummachine_editor_tests 4
  OndrelMeter.conformance 4
  cli.bench_drumcomputer 4
  strings_plugin_tests 4
  limiter_tests 4
  bass_tests 3
  flanger_tests 3
  OndrelPitchShifter.bounds_sweep 3
  sampler_decode_tests 3
  phaser_tests 3
  cli.bench_drums 3
  amp_plugin_tests 3
  organ_tests 3
  cli.drumcomputer_kits 3
  cli.fm_palette_shots 3
  cli.synth_wave_editor_shot 3
  multiband_editor_tests 3
  cli.soundfont_editor_shot 3
  strings.fixtures 3
  strings_rt_tests 3
  cli.organ_phrase 3
  sampler_state_tests 3
  probe.zam_probe 3
  cli.synth_editor_shot 3
  fm_editor_tests 2
  cli.sampler_render 2
  pump_editor_tests 2
  deesser_tests 2
  cli.bench_dsp 2
  cli.soundfont_render_streamed 2
  eq_engine_tests 2
  cli.bench_strings 2
  cli.a2ie_phrase 2
  gate_tests 2
  sampler_host_decode_tests 2
  chorus_engine_tests 2
  probe.classify 2
  sampler_editor_drag 2
  cli.fm_phrase 2
  multiband_tests 2
  cli.bench_sample_load 2
  cli.synth_phrase 2
  cli.organ_fast_shot 2
  OndrelDrumComputer.unload 2
  OndrelShuffle.unload 2
  compressor_tests 2
  cli.drum_notes 2
  cli.bench_bass 2
  compressor_editor_tests 2
  cli.tape_editor_shot 2
  cli.sampler_quickchop_shot 2
  cli.shuffle_slots 1
  pump_tests 1
  reverb_editor_tests 1
  OndrelAutotune.unload 1
  transient_editor_tests 1
  eq_editor_tests 1
  chorus_editor_tests 1
  imager_editor_tests 1
  OndrelYSynth.unload 1
  keys_rt_tests 1
  OndrelA2IE.unload 1
  drumcomputer_engine_tests 1
  OndrelFM.unload 1
  transient_tests 1
  testhost_compressor_tests 1
  OndrelQM1.unload 1
  fm_engine_tests 1
  OndrelReverb.unload 1
  limiter_editor_tests 1
  OndrelOrgan.unload 1
  cli.bench_peers 1
  OndrelStrings.unload 1
  OndrelAmp.unload 1
  OndrelSampler.unload 1
  OndrelDrumMachine.unload 1
  OndrelMultiband.unload 1
  OndBass.unload 1
  OndrelConvolution.unload 1
  OndrelTrio.unload 1
  OndrelVocoder.unload 1
  OndrelFlanger.unload 1
  OndrelDelay.unload 1
  OndrelAutoPan.unload 1
  convolution_rt_tests 1
  OndrelPhaser.unload 1
  OndrelSoundFont.unload 1
  OndrelPump.unload 1
  OndrelTape.unload 1
  OndrelDeEsser.unload 1
  cli.shot 1
  OndrelImager.unload 1
  OndrelSaturation.unload 1
  OndrelPitchShifter.unload 1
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
  OndrelPitchShifter.instrument_sweep 1
  cli.exit_codes 1
  OndrelQM1.effect_rates 1
  OndrelSoundFont.effect_rates 1
  trio_plugin_tests 1
  sampler_engine_rt_tests 1
  deesser_engine_tests 1
  keys_roots_tests 1
  ui_noapp_tests 1
  bundle_entry_guard_tests 1
  rtguard_tests 1
  reverb_rt_tests 1
  ui_kit_tests 1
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
