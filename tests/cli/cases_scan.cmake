# Sample-only runs (-s): the elementary patterns as the scan finds them. One line per case; the
# options of velmora_cli_case are described in CMakeLists.txt.

# Seeds in ascending code, each extended depth-first; an occurrence too near its sequence's end
# drops out of a position. ABAB+AB gives only AB (3 2), AXB+AYB only A.B (2 2); -p adds a
# sequence and a position per offset, in list order.
velmora_cli_case(scan_abab          ARGS -l2 -w3 -iscan-abab.seq -oout.txt -c1 -k2 -s
                 FIXTURES scan-abab.seq)
velmora_cli_case(scan_axb           ARGS -l2 -w3 -iscan-axb.seq -oout.txt -c1 -k2 -s
                 FIXTURES scan-axb.seq)
velmora_cli_case(scan_abab_offsets  ARGS -l2 -w3 -iscan-abab.seq -oout.txt -c1 -k2 -s -p
                 FIXTURES scan-abab.seq)

# The extent: PatternLen 1 reports the seeds themselves whatever TemplateLen is; TemplateLen below
# PatternLen leaves no room, equal to it admits no dot; a nearer position comes first.
velmora_cli_case(scan_pattern_len_1 ARGS -l1 -w0 -iscan-axb.seq -oout.txt -c0 -k2 -s -p
                 FIXTURES scan-axb.seq)
velmora_cli_case(scan_template_below_pattern ARGS -l2 -w1 -iscan-abc.seq -oout.txt -c1 -k2 -s
                 FIXTURES scan-abc.seq)
velmora_cli_case(scan_template_equal_pattern ARGS -l2 -w2 -iscan-abc.seq -oout.txt -c1 -k2 -s
                 FIXTURES scan-abc.seq)
velmora_cli_case(scan_template_above_pattern ARGS -l2 -w3 -iscan-abc.seq -oout.txt -c1 -k2 -s
                 FIXTURES scan-abc.seq)

# Support counts occurrences, or sequences with -v, for seeds (Q twice in one sequence) and for
# extensions (AB twice in one sequence) alike. MinSupport 0 still extends only what occurs.
velmora_cli_case(scan_occurrences   ARGS -l2 -w2 -iscan-twice.seq -oout.txt -c1 -k2 -s
                 FIXTURES scan-twice.seq)
velmora_cli_case(scan_by_sequences  ARGS -l2 -w2 -iscan-twice.seq -oout.txt -c1 -k2 -s -v
                 FIXTURES scan-twice.seq)
velmora_cli_case(scan_min_support_zero ARGS -l2 -w3 -iscan-axb.seq -oout.txt -c1 -k0 -s
                 FIXTURES scan-axb.seq)

# -u: only A to Z seed or stand at a fixed position; anything else, the bytes beside the range
# (@ [ ` {) and a to z included, is covered by dots only.
velmora_cli_case(scan_uppercase_only ARGS -l2 -w3 -iscan-lower.seq -oout.txt -c1 -k2 -s -u
                 FIXTURES scan-lower.seq)
velmora_cli_case(scan_lowercase_kept ARGS -l2 -w3 -iscan-lower.seq -oout.txt -c1 -k2 -s
                 FIXTURES scan-lower.seq)

# -r: overlapping pairs go greedily from the front, each node against its current neighbour; a
# distance equal to the length and the step to the next sequence are no overlap. AA at 0,1,2
# keeps 2; AAA at 0,5,6,7 keeps 0 and 7, at 0,1,2,3 nothing. What is left is tested again.
velmora_cli_case(scan_overlap_pairs ARGS -l2 -w2 -ioverlap-aa.seq -oout.txt -c1 -k1 -s -p -r
                 FIXTURES overlap-aa.seq)
velmora_cli_case(scan_overlap_greedy ARGS -l3 -w3 -ioverlap-aaa.seq -oout.txt -c1 -k2 -s -p -r
                 FIXTURES overlap-aaa.seq)
velmora_cli_case(scan_overlap_retest ARGS -l3 -w3 -ioverlap-aaa.seq -oout.txt -c1 -k3 -s -p -r
                 FIXTURES overlap-aaa.seq)
velmora_cli_case(scan_overlap_retest_by_sequences
                 ARGS -l3 -w3 -ioverlap-aaa.seq -oout.txt -c1 -k2 -s -p -r -v
                 FIXTURES overlap-aaa.seq)

# Bracket mode: a class seeds as 256 + its number and prints as its text. With -n1 a class seed
# takes no further class and a character seed at most one.
velmora_cli_case(scan_brackets_max_one
                 ARGS -l3 -w3 -ibrackets-ikd.seq -oout.txt -c1 -k2 -s -baa-classes.txt -n1
                 FIXTURES brackets-ikd.seq aa-classes.txt)
# IIL lists I twice; each position still enters the class once, so the support is the number
# of occurrences.
velmora_cli_case(scan_brackets_repeated_char
                 ARGS -l2 -w2 -ibrackets-iil.seq -oout.txt -c1 -k2 -s -p -bbrackets-iil.txt
                 FIXTURES brackets-iil.seq brackets-iil.txt)

# The bracket file: blanks and tabs are dropped, narrower, wider and overlapping classes are
# accepted, 200 lines are (the last is class 455). Every fault stops the run before the results
# header: the results file exists and is empty. 201 lines fail before any line is looked at.
velmora_cli_case(bracket_file_blanks_and_tabs
                 ARGS -l1 -w1 -ibrackets-iv.seq -oout.txt -c0 -k2 -s -bbrackets-spaced.txt
                 FIXTURES brackets-iv.seq brackets-spaced.txt)
velmora_cli_case(bracket_file_200_lines
                 ARGS -l1 -w1 -ibrackets-xy.seq -oout.txt -c0 -k2 -s -bbrackets-200.txt
                 FIXTURES brackets-xy.seq brackets-200.txt)
velmora_cli_case(bracket_file_201_lines
                 ARGS -l2 -w3 -iscan-abab.seq -oout.txt -c1 -k2 -s -bbrackets-201.txt
                 FIXTURES scan-abab.seq brackets-201.txt)
velmora_cli_case(bracket_file_blank_line
                 ARGS -l2 -w3 -iscan-abab.seq -oout.txt -c1 -k2 -s -bbrackets-blank-line.txt
                 FIXTURES scan-abab.seq brackets-blank-line.txt)
velmora_cli_case(bracket_file_trailing_empty
                 ARGS -l2 -w3 -iscan-abab.seq -oout.txt -c1 -k2 -s -bbrackets-trailing-empty.txt
                 FIXTURES scan-abab.seq brackets-trailing-empty.txt)
velmora_cli_case(bracket_file_single_char
                 ARGS -l2 -w3 -iscan-abab.seq -oout.txt -c1 -k2 -s -bbrackets-single.txt
                 FIXTURES scan-abab.seq brackets-single.txt)
velmora_cli_case(bracket_file_identical
                 ARGS -l2 -w3 -iscan-abab.seq -oout.txt -c1 -k2 -s -bbrackets-identical.txt
                 FIXTURES scan-abab.seq brackets-identical.txt)

# With -d the patterns written by a sample-only run are not kept: 0 samples found.
velmora_cli_case(scan_diagnosis     ARGS -l2 -w3 -iscan-abab.seq -oout.txt -c1 -k2 -s -d
                 FIXTURES scan-abab.seq)
