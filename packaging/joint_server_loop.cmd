@echo off
rem Serves one client after another: joint_server.exe serves one client a run, so it is
rem started again, from this file's folder, each time it ends. Ctrl+C stops it (answer Y to
rem "Terminate batch job").
cd /d "%~dp0"
:serve
joint_server.exe
goto serve
