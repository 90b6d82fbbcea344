# The whole job with gnuplot, as a user would script it: a file of one reading per line to a
# PNG of the whole series, 1017 x 610 pixels, value axis 0 to 1000.
#
# Usage: gnuplot -e "data='DATA_CSV'; out='OUT_PNG'" plot_gnuplot.gp
set terminal png size 1017,610
set output out
set yrange [0:1000]
set key off
plot data using 0:1 with lines
