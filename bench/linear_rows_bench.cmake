# Peers of the single-row benchmark: zbar's width decoder and zxing-cpp, when installed.
tn_bench_barcode_peers(${name} ZXING ZBAR)
