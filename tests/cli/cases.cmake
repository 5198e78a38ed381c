# One line per CLI case; the options of velmora_cli_case are described in CMakeLists.txt.
# Golden files live in golden/<case>/: stdout, stderr, status, results, debug. A missing one
# means that output must not exist (stdout and stderr: must be empty).

# Usage text and parsing: the first faulty argument ends the run before the echo.
velmora_cli_case(usage                  ARGS)
velmora_cli_case(not_prefixed           ARGS l4 -w10)
velmora_cli_case(empty_argument         ARGS "" -l4)
velmora_cli_case(lone_dash              ARGS -l4 - -w10)
velmora_cli_case(unknown_option         ARGS -x5 -l3)
velmora_cli_case(unknown_capital        ARGS -l4 -L4)
velmora_cli_case(unknown_help           ARGS -h)
velmora_cli_case(value_as_next_word     ARGS -l 4 -w10)
velmora_cli_case(negative_value         ARGS -l-3)
velmora_cli_case(plus_sign              ARGS -l+3)
velmora_cli_case(trailing_letter        ARGS -l3x)
velmora_cli_case(number_missing         ARGS -w10 -l)
velmora_cli_case(blank_in_value         ARGS "-k 5")
velmora_cli_case(decimal_point          ARGS -m1.5)
velmora_cli_case(value_too_large        ARGS -l99999999999)
velmora_cli_case(value_one_past_max     ARGS -q2147483648)
velmora_cli_case(input_name_missing     ARGS -l4 -i -oout.txt)
velmora_cli_case(results_name_missing   ARGS -o)
velmora_cli_case(bracket_name_missing   ARGS -l4 -b -n3)

# The echo shows the values as given; -l007 is 7, the last of a repeated option wins, and
# whatever follows a flag's letter is ignored.
velmora_cli_case(echo_leading_zeros     ARGS -l007 -w010 -c00)
velmora_cli_case(echo_largest_values    ARGS -k2147483647 -q2147483647 -m2147483647)
velmora_cli_case(echo_repeated_option   ARGS -l4 -w10 -l6)
velmora_cli_case(echo_flag_suffixes     ARGS -verbose -uX -d1 -p- -gg -sample -r0)
velmora_cli_case(echo_every_option
  ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -k5 -q7 -bclasses.txt -n3 -m1 -v -u -d -p -g -s -r
  FIXTURES empty.seq classes.txt)
velmora_cli_case(long_file_names
  ARGS -l4 -w10 -i./././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././empty.seq
       -o./././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././././out.txt
       -c3
  FIXTURES empty.seq)

# Validation: the required options in order, then the ranges, all after the complete echo.
velmora_cli_case(missing_pattern_len    ARGS -k5)
velmora_cli_case(missing_template_len   ARGS -l4)
velmora_cli_case(missing_input          ARGS -l4 -w10)
velmora_cli_case(missing_results        ARGS -l4 -w10 -iempty.seq -c3)
velmora_cli_case(missing_convolution    ARGS -l4 -w10 -iempty.seq -oout.txt)
velmora_cli_case(required_before_ranges ARGS -l25 -w300 -iempty.seq -oout.txt)
velmora_cli_case(template_too_long      ARGS -l25 -w201 -iempty.seq -oout.txt -c30)
velmora_cli_case(pattern_too_long       ARGS -l21 -w200 -iempty.seq -oout.txt -c30)
velmora_cli_case(convolution_too_long   ARGS -l4 -w10 -iempty.seq -oout.txt -c4)
velmora_cli_case(pattern_len_zero       ARGS -l0 -w10 -iempty.seq -oout.txt -c0)
velmora_cli_case(convolutions_too_long  ARGS -l4 -w200 -iempty.seq -oout.txt -c0)
velmora_cli_case(convolutions_at_limit  ARGS -l4 -w200 -iempty.seq -oout.txt -c1
                 FIXTURES empty.seq)
velmora_cli_case(support_range          ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -k20 -q10)
velmora_cli_case(max_support_zero       ARGS -l2 -w2 -imany-a.seq -oout.txt -c1 -k20 -q0
                 FIXTURES many-a.seq)
velmora_cli_case(combine_debug_without_diagnosis
                 ARGS -l2 -w2 -imany-a.seq -oout.txt -c1 -k20 -q0 -g FIXTURES many-a.seq)

# max_brac_num: 5 by default with -b, 1 to 200 allowed, ignored without -b.
velmora_cli_case(brackets_default       ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -bclasses.txt
                 FIXTURES empty.seq classes.txt)
velmora_cli_case(brackets_at_most_200   ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -bclasses.txt
                 -n200 FIXTURES empty.seq classes.txt)
velmora_cli_case(brackets_above_200     ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -bclasses.txt
                 -n300 FIXTURES empty.seq classes.txt)
velmora_cli_case(brackets_zero          ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -bclasses.txt
                 -n0 FIXTURES empty.seq classes.txt)
velmora_cli_case(brackets_n_without_b   ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -n300
                 FIXTURES empty.seq)

# Opening the run files.
velmora_cli_case(input_not_found        ARGS -l4 -w10 -inone.seq -oout.txt -c3)
velmora_cli_case(input_not_found_keeps_results
                 ARGS -l4 -w10 -inone.seq -oout.txt -c3 FIXTURES old-results.txt=out.txt)
velmora_cli_case(input_is_directory     ARGS -l4 -w10 -iseqs -oout.txt -c3 -d DIRS seqs)
velmora_cli_case(results_dir_missing    ARGS -l4 -w10 -iempty.seq -onodir/out.txt -c3
                 RESULTS nodir/out.txt FIXTURES empty.seq)
velmora_cli_case(results_dir_missing_after_debug
                 ARGS -l4 -w10 -iempty.seq -onodir/out.txt -c3 -d
                 RESULTS nodir/out.txt FIXTURES empty.seq)
velmora_cli_case(results_is_directory   ARGS -l4 -w10 -iempty.seq -osub -c3
                 FIXTURES empty.seq DIRS sub)
velmora_cli_case(debug_cannot_open      ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -d
                 FIXTURES empty.seq DIRS contrib.debug.1234)
velmora_cli_case(results_emptied        ARGS -l4 -w10 -iempty.seq -oout.txt -c3
                 FIXTURES empty.seq old-results.txt=out.txt)
velmora_cli_case(results_emptied_before_brackets
                 ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -bnone.txt
                 FIXTURES empty.seq old-results.txt=out.txt)
# Created with 0664 before the umask: only an empty umask tells 0664 from a plain 0666.
velmora_cli_case(mode_under_umask_000   ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -d -s
                 FIXTURES empty.seq UMASK 000 MODE 664 DEBUG_MODE 664 GOLDEN mode_under_umask_022)
velmora_cli_case(mode_under_umask_022   ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -d -s
                 FIXTURES empty.seq UMASK 022 MODE 644 DEBUG_MODE 644)
velmora_cli_case(mode_under_umask_002   ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -d -s
                 FIXTURES empty.seq UMASK 002 MODE 664 DEBUG_MODE 664)

# No run file is opened over an input, however its path is spelled.
velmora_cli_case(results_is_input       ARGS -l4 -w10 -istore-2lines.seq -ostore-2lines.seq -c3
                 RESULTS store-2lines.seq FIXTURES store-2lines.seq)
velmora_cli_case(results_is_input_respelled
                 ARGS -l4 -w10 -istore-2lines.seq -osub/../store-2lines.seq -c3
                 RESULTS store-2lines.seq FIXTURES store-2lines.seq DIRS sub)
velmora_cli_case(results_is_input_symlink
                 ARGS -l4 -w10 -istore-2lines.seq -olink.txt -c3
                 RESULTS store-2lines.seq FIXTURES store-2lines.seq SYMLINK link.txt store-2lines.seq)
velmora_cli_case(results_is_input_hardlink
                 ARGS -l4 -w10 -icopy.seq -ostore-2lines.seq -c3
                 RESULTS store-2lines.seq FIXTURES store-2lines.seq HARDLINK copy.seq store-2lines.seq)
velmora_cli_case(results_is_stdin_input ARGS -l4 -w10 -i/dev/stdin -ostore-2lines.seq -c3
                 RESULTS store-2lines.seq FIXTURES store-2lines.seq STDIN store-2lines.seq)
velmora_cli_case(results_is_bracket_file
                 ARGS -l4 -w10 -iempty.seq -oclasses.txt -c3 -bclasses.txt
                 RESULTS classes.txt FIXTURES empty.seq classes.txt)
velmora_cli_case(debug_is_input         ARGS -l4 -w10 -icontrib.debug.1234 -oout.txt -c3 -d
                 FIXTURES store-2lines.seq=contrib.debug.1234)
velmora_cli_case(debug_is_input_symlink ARGS -l4 -w10 -istore-2lines.seq -oout.txt -c3 -d
                 FIXTURES store-2lines.seq SYMLINK contrib.debug.1234 store-2lines.seq)
velmora_cli_case(debug_is_bracket_file  ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -d
                 -bcontrib.debug.1234 FIXTURES empty.seq classes.txt=contrib.debug.1234)
velmora_cli_case(results_is_debug       ARGS -l4 -w10 -iempty.seq -ocontrib.debug.1234 -c3 -d
                 RESULTS contrib.debug.1234 FIXTURES empty.seq)
velmora_cli_case(results_is_debug_symlink
                 ARGS -l4 -w10 -iempty.seq -olink.txt -c3 -d
                 RESULTS link.txt FIXTURES empty.seq SYMLINK link.txt contrib.debug.1234)

# A failed write is no success, and a fatal exit keeps what was written before it.
velmora_cli_case(results_device_full    ARGS -l4 -w10 -iempty.seq -o/dev/full -c3
                 FIXTURES empty.seq)
velmora_cli_case(results_device_full_sample_only
                 ARGS -l4 -w10 -iempty.seq -o/dev/full -c3 -s FIXTURES empty.seq)
velmora_cli_case(too_many_sequences     ARGS -l4 -w10 -irecords.seq -oout.txt -c3 -d
                 RECORDS 1000001)

# Diagnosis mode: the notes and stamps, "date" after each stamp, one file name for every run.
velmora_cli_case(diagnosis_sample_only  ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -d -s
                 FIXTURES empty.seq)
velmora_cli_case(diagnosis_full_run     ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -d
                 FIXTURES empty.seq)
velmora_cli_case(diagnosis_replaces_last
                 ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -d -s
                 FIXTURES empty.seq old-debug.txt=contrib.debug.1234 GOLDEN diagnosis_sample_only)

# Loading: records of three words wherever the lines break, the record limit.
velmora_cli_case(store_example          ARGS -l2 -w2 -istore.seq -oout.txt -c1 -k1 -s -p
                 FIXTURES store-2lines.seq=store.seq)
velmora_cli_case(store_on_one_line      ARGS -l2 -w2 -istore.seq -oout.txt -c1 -k1 -s -p
                 FIXTURES store-1line.seq=store.seq GOLDEN store_example)
velmora_cli_case(store_word_per_line    ARGS -l2 -w2 -istore.seq -oout.txt -c1 -k1 -s -p
                 FIXTURES store-6lines.seq=store.seq GOLDEN store_example)
velmora_cli_case(empty_input            ARGS -l4 -w10 -iempty.seq -oout.txt -c3
                 FIXTURES empty.seq)
velmora_cli_case(records_at_limit       ARGS -l1 -w1 -irecords.seq -oout.txt -c0 -k2000000 -s
                 RECORDS 1000000)

# The README's example run.
velmora_cli_case(readme_example
                 ARGS -l4 -w10 -c3 -v -k5 -iexamples/caudal-act-tiny.seq -oresults.txt
                 RESULTS results.txt EXAMPLES caudal-act-tiny.seq)
