! records_check.f90 - the records of the Fortran module "kavri" hold what
! the C records hold, member for member (filled by records_fill.c), and
! have the same sizes; its error codes are C's. Prints each difference;
! exit status 1 on any.
program records_check
  use, intrinsic :: iso_c_binding
  use kavri
  implicit none

  interface
    function fill_options(o) bind(c) result(n)
      import :: kavri_options, c_size_t
      type(kavri_options), intent(out) :: o
      integer(c_size_t) :: n
    end function fill_options
    function fill_status(s) bind(c) result(n)
      import :: kavri_status, c_size_t
      type(kavri_status), intent(out) :: s
      integer(c_size_t) :: n
    end function fill_status
    function fill_init_values(v) bind(c) result(n)
      import :: kavri_init_values, c_size_t
      type(kavri_init_values), intent(out) :: v
      integer(c_size_t) :: n
    end function fill_init_values
    subroutine fill_codes(codes) bind(c)
      import :: c_int
      integer(c_int), intent(out) :: codes(9)
    end subroutine fill_codes
  end interface

  type(kavri_options) :: o
  type(kavri_status) :: s
  type(kavri_init_values) :: v
  integer(c_int) :: codes(9)
  integer :: bad = 0

  call same("sizeof KAVRI_OPTIONS", int(fill_options(o)), int(c_sizeof(o)))
  call same("main_process", o%main_process, 1)
  call same("watch_client", o%watch_client, 2)
  call same("trickle_up_enabled", o%trickle_up_enabled, 3)
  call same("trickle_down_enabled", o%trickle_down_enabled, 4)
  call same("process_control_enabled", o%process_control_enabled, 5)
  call same("auto_status_reports", o%auto_status_reports, 6)
  call same("act_directly", o%act_directly, 7)
  call same("fork_supervisor", o%fork_supervisor, 8)
  call same("manage_descendants", o%manage_descendants, 9)

  call same("sizeof KAVRI_STATUS", int(fill_status(s)), int(c_sizeof(s)))
  call same("client_lost", s%client_lost, 1)
  call same("suspended", s%suspended, 2)
  call same("quit_requested", s%quit_requested, 3)
  call same("reread_requested", s%reread_requested, 4)
  call same("abort_requested", s%abort_requested, 5)
  call same_real("wss", s%wss, 6.5d0)
  call same_real("max_wss", s%max_wss, 7.5d0)
  call same("network_suspended", s%network_suspended, 8)

  call same("sizeof KAVRI_INIT_VALUES", int(fill_init_values(v)), int(c_sizeof(v)))
  call same_text("app_name", kavri_string(v%app_name), "app")
  call same_text("project_dir", kavri_string(v%project_dir), "project")
  call same_text("wu_name", kavri_string(v%wu_name), "wu")
  call same_text("result_name", kavri_string(v%result_name), "result")
  call same_text("user_name", kavri_string(v%user_name), "user")
  call same_text("team_name", kavri_string(v%team_name), "team")
  call same_text("gpu_type", kavri_string(v%gpu_type), "gpu")
  call same("app_version", v%app_version, 1)
  call same("userid", v%userid, 2)
  call same("teamid", v%teamid, 3)
  call same("hostid", v%hostid, 4)
  call same("slot", v%slot, 5)
  call same("gpu_device_num", v%gpu_device_num, 6)
  call same("gpu_opencl_dev_index", v%gpu_opencl_dev_index, 7)
  call same("host_ncpus", v%host_ncpus, 8)
  call same_real("ncpus", v%ncpus, 9.5d0)
  call same_real("gpu_usage", v%gpu_usage, 10.5d0)
  call same_real("checkpoint_period", v%checkpoint_period, 11.5d0)
  call same_real("wu_cpu_time", v%wu_cpu_time, 12.5d0)
  call same_real("starting_elapsed_time", v%starting_elapsed_time, 13.5d0)
  call same_real("fraction_done_start", v%fraction_done_start, 14.5d0)
  call same_real("fraction_done_end", v%fraction_done_end, 15.5d0)
  call same_real("rsc_fpops_est", v%rsc_fpops_est, 16.5d0)
  call same_real("rsc_fpops_bound", v%rsc_fpops_bound, 17.5d0)
  call same_real("rsc_memory_bound", v%rsc_memory_bound, 18.5d0)
  call same_real("rsc_disk_bound", v%rsc_disk_bound, 19.5d0)
  call same_real("computation_deadline", v%computation_deadline, 20.5d0)
  call same_real("host_memory", v%host_memory, 21.5d0)

  call fill_codes(codes)
  call same("KAVRI_ERR_WRITE", KAVRI_ERR_WRITE, codes(1))
  call same("KAVRI_ERR_FOPEN", KAVRI_ERR_FOPEN, codes(2))
  call same("KAVRI_ERR_XML_PARSE", KAVRI_ERR_XML_PARSE, codes(3))
  call same("KAVRI_ERR_NULL", KAVRI_ERR_NULL, codes(4))
  call same("KAVRI_ERR_BUFFER_OVERFLOW", KAVRI_ERR_BUFFER_OVERFLOW, codes(5))
  call same("KAVRI_ERR_FORK", KAVRI_ERR_FORK, codes(6))
  call same("KAVRI_ERR_NOT_FOUND", KAVRI_ERR_NOT_FOUND, codes(7))
  call same("KAVRI_ERR_NO_OPTION", KAVRI_ERR_NO_OPTION, codes(8))
  call same("KAVRI_ERR_COPROC_DUPLICATE_TYPE", KAVRI_ERR_COPROC_DUPLICATE_TYPE, codes(9))

  if (bad /= 0) stop 1
  print '(a)', "records and codes agree"

contains

  subroutine same(what, got, want)
    character(*), intent(in) :: what
    integer, intent(in) :: got, want
    if (got /= want) then
      print '(a, ": ", i0, ", C has ", i0)', what, got, want
      bad = bad + 1
    end if
  end subroutine same

  subroutine same_real(what, got, want)
    character(*), intent(in) :: what
    real(c_double), intent(in) :: got, want
    if (got /= want) then
      print '(a, ": ", g0, ", C has ", g0)', what, got, want
      bad = bad + 1
    end if
  end subroutine same_real

  subroutine same_text(what, got, want)
    character(*), intent(in) :: what, got, want
    if (got /= want) then
      print '(a, ": ", a, ", C has ", a)', what, got, want
      bad = bad + 1
    end if
  end subroutine same_text
end program records_check
